/* The link events of the matching tables: a local endpoint enabled, or a
 * remote endpoint asserted, is linked with every endpoint of the other
 * side on the event thread, through the link operations the service is
 * given.
 *
 * The security gate: with security, while the participant's security
 * channel is not ready (the participant's postEnabled flag still 0), a
 * link event of a user endpoint (and of every builtin endpoint other than
 * the secure volatile message endpoints and the discovery endpoints)
 * re-arms itself 10 ms later instead of linking; once the channel is ready
 * the next firing links.
 *
 * Threads: the handlers run on the facade's event thread, one at a time.
 */
#ifndef pres_psService_PsMatchingEvents_h
#define pres_psService_PsMatchingEvents_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWeakReference;
struct VRAKWorker;

#define PRES_PS_SERVICE_LINK_TO_REMOTE_ENDPOINT_RECORD 8
/* (PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD is 9, PsRemoteEndpoint.h) */

/* One link operation: links the endpoint the event record names (its
 * reference, eight bytes, its object id) with every endpoint of the other
 * side; *rearm 1 asks to fire again at once (more to link). 1 on success. */
typedef int32_t (*PRESPsServiceLinkFunction)(struct PRESPsService *service, int32_t *rearm,
                                             const struct ORXEventCookie *record, struct VRAKWorker *worker);

/* The four link operations, by side and class (any may be null: the event
 * logs and is dropped). */
struct PRESPsServiceLinkOperations {
    PRESPsServiceLinkFunction linkLocalWriterToRemoteReaders;
    PRESPsServiceLinkFunction linkLocalReaderToRemoteWriters;
    PRESPsServiceLinkFunction linkRemoteWriterToLocalReaders;
    PRESPsServiceLinkFunction linkRemoteReaderToLocalWriters;
};

/* Posts the link event of a local endpoint just enabled (its row's
 * reference and object id) to run at once on the event thread: the
 * endpoint is linked there with every endpoint of the other side. 1, or 0
 * when it could not be posted. */
ORXDllExport int32_t PRESPsService_postLinkLocalEndpointEvent(struct PRESPsService *service,
                                                              const struct VRAKWeakReference *endpointRef,
                                                              uint32_t objectId,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 10 ms in units of 2^-32 s: the re-arm period of a gated link event. */
#define PRES_PS_SERVICE_LINK_GATE_DELAY_FRAC 42949120u

/* 1 when a link event of objectId must wait for the security channel
 * (security on, channel not ready, objectId not exempt). */
ORXDllExport int32_t PRESPsService_linkEventMustWait(const struct PRESPsService *service,
                                                     uint32_t objectId) ORX_NOEXCEPT;

/* Handlers (ORXEventListener form): 0 while the service is not enabled;
 * 1 with *newTime now + 10 ms while gated; 1 with *newTime zero when the
 * link operation asked to continue; else 0. */
ORXDllExport int32_t PRESPsService_onLinkToRemoteEndpointEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_onLinkToLocalEndpointEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsMatchingEvents_h */
