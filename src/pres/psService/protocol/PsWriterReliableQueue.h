/* The reliable-queue status of a local writer: the check that runs
 * whenever the writer history's count of unacknowledged samples may have
 * changed, and the event that reports a change to the application and
 * switches the reliable protocol writer between its normal and its fast
 * heartbeat period.
 *
 *     int32_t before[2], after[2];   // selectors -1 (total), -2 (largest session)
 *     ... read before, change the history, read after ...
 *     PRESPsService_checkReliableQueueStatus(service, rw, before[0], after[0], before[1], after[1], worker);
 *
 * Lock order: the check runs inside the writer row's area and only posts;
 * the event enters the writer row alone and calls the application's
 * listener with it held. */
#ifndef pres_psService_PsWriterReliableQueue_h
#define pres_psService_PsWriterReliableQueue_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct VRAKWorker;

/* The listener record of the status event among the service's records. */
#define PRES_PS_SERVICE_WRITER_RELIABLE_QUEUE_RECORD 5

/* Kinds of a reliable-queue change (PRESReliableQueueStatus::last_event_kind). */
#define PRES_RELIABLE_QUEUE_EVENT_KIND_EMPTY 0
#define PRES_RELIABLE_QUEUE_EVENT_KIND_FULL 1
#define PRES_RELIABLE_QUEUE_EVENT_KIND_LOW_WATERMARK 2
#define PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK 3

/* Watermark states of a writer (PRESPsServiceWriterRW::watermarkState). */
#define PRES_PS_WRITER_WATERMARK_LOW 1
#define PRES_PS_WRITER_WATERMARK_HIGH 2

/* With the writer row's area held: totalBefore/After are the history's
 * non-reclaimable counts over all sessions, largestBefore/After the
 * largest count of one session, before and after a change. Counts the
 * full, empty, high- and low-watermark crossings (each counter on its own),
 * stores the one kind of highest priority (full, empty, high, low) as the
 * last kind and posts the status event for it (keyed on the writer row, so
 * a pending one is updated). A failed post is logged; the counters stay.
 * The event is posted only when a listener of the writer's chain takes
 * the status or the heartbeat period is to change; otherwise the crossing
 * is settled here (the counters stay for the status getter, the writer's
 * status condition is triggered), so a writer nobody listens to costs no
 * event per crossing. */
ORXDllExport void PRESPsService_checkReliableQueueStatus(struct PRESPsService *service,
                                                         struct PRESPsServiceWriterRW *writerRW, int32_t totalBefore,
                                                         int32_t totalAfter, int32_t largestBefore,
                                                         int32_t largestAfter, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* With the writer row's area held: the watermarks themselves moved past
 * the largest session count (kind PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_ or
 * _LOW_WATERMARK; any other kind does nothing, 1). Sets the watermark
 * state, counts the crossing, stores the kind as the last one and posts
 * the status event with the activity text; 0 when the post failed (logged
 * under method; the counters stay). */
ORXDllExport int32_t PRESPsService_postWatermarkChange(struct PRESPsService *service,
                                                       struct PRESPsServiceWriterRW *writerRW, int32_t kind,
                                                       const char *activity, const char *method,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The status event: switches the heartbeat period by the watermark state
 * the post saw, then hands the status (change counters cleared in the
 * record) to the first listener of the writer's chain with the 0x8000 bit
 * and triggers the writer's condition; the changes are put back when no
 * listener took them. Never re-armed (0). */
ORXDllExport int32_t PRESPsService_onWriterCallReliableQueueStatusEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterReliableQueue_h */
