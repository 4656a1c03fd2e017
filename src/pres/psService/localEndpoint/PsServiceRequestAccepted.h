/* The service-request-accepted status of a local writer: a writer that
 * accepts a service request (a topic query, or another request a service
 * writer serves) counts it and has it reported to the application on the
 * event thread.
 *
 * Status kept in the writer row (PRESPsServiceWriterRW
 * serviceRequestAcceptedStatus); the event's cookie is the writer row's
 * 16-byte weak reference, which is also its posting key: while an event is
 * pending for a writer, a new acceptance re-times it instead of adding one,
 * and the event reports the status as the row holds it when it runs (its
 * change counters then cover every acceptance since the last report). The
 * writer's snapshot pool (serviceRequestAcceptedStatusPool) is not used by
 * these operations.
 *
 * Lock order: the post runs inside the writer row's area and only posts;
 * the event enters the writer row alone and calls the application's
 * listener with it held. */
#ifndef pres_psService_PsServiceRequestAccepted_h
#define pres_psService_PsServiceRequestAccepted_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct VRAKWorker;

/* The listener record of the event among the service's records. */
#define PRES_PS_SERVICE_WRITER_SERVICE_REQUEST_ACCEPTED_RECORD 7

/* With the writer row's area held: one more request accepted (total and
 * current counts and their changes + 1; the request's handle and service
 * id kept as the last), and the event posted at once. 0 when the post
 * failed (logged; the counts stay and go out with the next report). */
ORXDllExport int32_t PRESPsService_postWriterServiceRequestAccepted(struct PRESPsService *service,
                                                                    struct PRESPsServiceWriterRW *writerRW,
                                                                    const struct PRESInstanceHandle *requestHandle,
                                                                    int32_t serviceId,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* With the writer row's area held: one accepted request less (current
 * count - 1, never below 0, and its change + 1; the request's handle kept
 * as the last), and the event posted at once. 0 when the post failed. */
ORXDllExport int32_t PRESPsService_postWriterServiceRequestCancelled(struct PRESPsService *service,
                                                                     struct PRESPsServiceWriterRW *writerRW,
                                                                     const struct PRESInstanceHandle *requestHandle,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The event: for an enabled writer, hands the status (change counters
 * cleared in the row) to the first listener of the writer's chain with the
 * 0x100000 bit and triggers the writer's condition; the changes are put
 * back when no listener took them. Nothing on a disabled service or for a
 * writer that is gone or not enabled. Never re-armed (0). */
ORXDllExport int32_t PRESPsService_onWriterServiceRequestAcceptedEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceRequestAccepted_h */
