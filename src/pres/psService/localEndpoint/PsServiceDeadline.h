/* Deadlines of local writers and readers.
 *
 * PRESPsService_updateDeadline runs after a local endpoint was linked to a
 * remote one and after its deadline QoS changed, inside the endpoint row's
 * area (endpointRW is the row's read-write area: a PRESPsServiceReaderRW
 * for PRES_PS_DEADLINE_ENDPOINT_READER, a PRESPsServiceWriterRW for
 * PRES_PS_DEADLINE_ENDPOINT_WRITER; any other kind does nothing, 1). It
 * hands the period to the writer-history driver (writers) or the reader's
 * queue or collator (readers), checks the deadlines once at now, makes
 * every pending deadline event of the endpoint stale (deadlineEpoch grows)
 * and posts a new one at the next deadline (now + period when nothing is
 * due); misses found are reported. An infinite period, or one not above
 * zero (which would re-arm the event at the instant it fires, for ever),
 * only makes the pending events stale. It also runs when a match of the
 * endpoint is made or removed. 0 (logged) when the check or the post
 * fails.
 *
 * The two event handlers re-check at the event's time: a missed deadline
 * adds the number of misses to the offered (writers) or requested
 * (readers) deadline missed status, sets its last instance handle, and
 * reports it through the listener chain (endpoint, group, service), the
 * endpoint's status condition and the monitoring hook; the change counter
 * is put back when no listener took the status. A writer whose batching is
 * thread-safe flushes its batch first. The event re-arms at the next
 * deadline; it drops itself when the service or endpoint is not enabled,
 * the period became infinite, or its epoch is stale. A deadline exactly at
 * now counts as missed. Keyed readers are checked per instance (the last
 * instance handle is the last instance that missed), unkeyed readers as a
 * whole (nil handle) and only while they have matched writers.
 *
 * Threads: the handlers run on the facade's event thread and enter only
 * the endpoint row's area.
 */
#ifndef pres_psService_PsServiceDeadline_h
#define pres_psService_PsServiceDeadline_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

#define PRES_PS_DEADLINE_ENDPOINT_READER 1
#define PRES_PS_DEADLINE_ENDPOINT_WRITER 2

/* The deadline event's cookie: the endpoint row and its epoch at post
 * time. */
struct PRESPsServiceDeadlineCookie {
    struct VRAKWeakReference endpointRef;
    int32_t epoch;
};

ORXDllExport int32_t PRESPsService_updateDeadline(struct PRESPsService *service, void *endpointRW, int32_t endpointKind,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsService_onWriterDeadlineEvent(const struct ORXEventListener *listener,
                                                         struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                         const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                         const struct ORXNtpTime *snooze,
                                                         const struct ORXEventCookie *cookie,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsService_onReaderDeadlineEvent(const struct ORXEventListener *listener,
                                                         struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                         const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                         const struct ORXNtpTime *snooze,
                                                         const struct ORXEventCookie *cookie,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceDeadline_h */
