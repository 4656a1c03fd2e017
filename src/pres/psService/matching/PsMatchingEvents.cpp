/* The link events and their security gate. See PsMatchingEvents.h. */
#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/matching/PsMatchingEvents.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsWriter_impl.h"

using namespace zeph::pres::detail;

namespace {

// Runs a posted link event: the handler takes the service from its listener, copies the endpoint's
// record out of the event cookie and hands it to one of four link operations, chosen by side and
// endpoint class. Both public handlers share onLinkEvent and differ in the side flag alone. The
// return value drives the event: 1, with both times written, fires it again, and 0 ends it. The
// order is fixed: enabled check, pending match sweep, security gate, class check, then the
// operation inside the service's area.
const char *const EVENT_LINK_REMOTE = "PRESPsService_onLinkToRemoteEndpointEvent";
const char *const EVENT_LINK_LOCAL = "PRESPsService_onLinkToLocalEndpointEvent";

/* Linked at once while the channel is not ready: the secure volatile
 * message endpoints and the discovery endpoints. */
const uint32_t ALWAYS_LINKED[] = {0xFF0202C3u, 0xFF0202C4u, 0x00010082u, 0x00010087u,
                                  0x00010182u, 0x00010187u, 0x00020182u, 0x00020187u};
/* Builtin endpoints that wait all the same (the participant stateless and
 * the service request endpoints). */
const uint32_t BUILTIN_GATED[] = {0x000201C3u, 0x000201C4u, 0x000300C3u, 0x000300C4u, 0x000301C3u,
                                  0x000301C4u, 0xFF0300C3u, 0xFF0300C4u, 0xFF0301C3u, 0xFF0301C4u};

bool listed(const uint32_t *ids, size_t n, uint32_t id) noexcept
{
    for (size_t i = 0; i < n; ++i) {
        if (ids[i] == id) return true;
    }
    return false;
}

// The order of the tests matters. 0x00010082 has kind 0x82, whose top two bits are not both set,
// so the second test would make it wait if the first list had not let it through. An id such as
// 0x000100C2 is in neither list, has both bits set, a low nibble of 2 and a top byte of 0, and is
// exempt.
bool exemptFromGate(uint32_t objectId) noexcept
{
    if (listed(ALWAYS_LINKED, sizeof(ALWAYS_LINKED) / sizeof(ALWAYS_LINKED[0]), objectId)) return true;
    const uint32_t kind = objectId & 0xFFu;
    if ((kind & 0xC0u) != 0xC0u) return false; /* user endpoints always wait */
    if (listed(BUILTIN_GATED, sizeof(BUILTIN_GATED) / sizeof(BUILTIN_GATED[0]), objectId)) return false;
    const uint32_t low = kind & 0x0Fu;
    // Builtin kinds with a low nibble from 0x0B to 0x0E wait, and so do unlisted ids with a top
    // byte of 0xFF: 0x000100CB and 0xFF0001C2 are both gated.
    return !(low >= 0x0Bu && low <= 0x0Eu) && (objectId >> 24) != 0xFFu;
}

/* now + 10 ms, carrying into the seconds; infinite stays infinite. */
ORXNtpTime gateTime(const ORXNtpTime &now) noexcept
{
    if (now.sec > ORX_NTP_TIME_SEC_FINITE_MAX) return ORXNtpTime{ORX_NTP_TIME_SEC_MAX, ORX_NTP_TIME_FRAC_MAX};
    // Summed in 64 bits so that the carry is kept: a fraction of 0xFFFFFFFF plus 42949120 gives
    // one more second and a fraction of 42949119.
    const uint64_t frac = (uint64_t)now.frac + PRES_PS_SERVICE_LINK_GATE_DELAY_FRAC;
    ORXNtpTime t = {now.sec + (int64_t)(frac >> 32), (uint32_t)frac};
    // The carry can take the last finite second over the limit; the time then becomes infinite in
    // both members.
    if (t.sec > ORX_NTP_TIME_SEC_FINITE_MAX) t = ORXNtpTime{ORX_NTP_TIME_SEC_MAX, ORX_NTP_TIME_FRAC_MAX};
    return t;
}

// A link operation with the name to log when it fails; fn is null when the service was given no
// such operation.
struct LinkStep {
    PRESPsServiceLinkFunction fn;
    const char *name;
};

// A null ops table gives a step with a null fn, so the caller has one case to test for both a
// missing table and a missing entry.
LinkStep stepOf(const PRESPsServiceLinkOperations *ops, bool localSide, int32_t kind) noexcept
{
    const bool writer = kind == PRES_PS_REMOTE_KIND_WRITER;
    if (localSide) {
        return writer ? LinkStep{ops != nullptr ? ops->linkLocalWriterToRemoteReaders : nullptr,
                                 "linkLocalWriterToRemoteReaders"}
                      : LinkStep{ops != nullptr ? ops->linkLocalReaderToRemoteWriters : nullptr,
                                 "linkLocalReaderToRemoteWriters"};
    }
    return writer
               ? LinkStep{ops != nullptr ? ops->linkRemoteWriterToLocalReaders : nullptr,
                          "linkRemoteWriterToLocalReaders"}
               : LinkStep{ops != nullptr ? ops->linkRemoteReaderToLocalWriters : nullptr, "linkRemoteReaderToWriters"};
}

/* Both link events: gate, then the link operation of the side and class. */
int32_t onLinkEvent(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze, const ORXNtpTime *now,
                    const ORXEventCookie *cookie, bool localSide, VRAKWorker *worker) noexcept
{
    const char *method = localSide ? EVENT_LINK_REMOTE : EVENT_LINK_LOCAL;
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!service->core.enabled) return 0;
    // Comes before the gate, so an event that is then delayed or dropped has still run the sweep.
    PRESPsService_runPendingMatchSweep(service, worker);
    PRESPsServiceRemoteEndpointEventPayload record;
    memcpy(&record, cookie->u.bytes, sizeof(record));
    // The gate keeps no state: a delayed event comes back through this handler with the same
    // cookie and is tested afresh, until the channel is ready.
    if (PRESPsService_linkEventMustWait(service, record.objectId)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, method, ORX_LOG_EMPTY_TEMPLATE,
                                   "0x%08X security channel not ready: delaying event", record.objectId);
        *newTime = gateTime(*now);
        newSnooze->sec = 0;
        newSnooze->frac = 0;
        return 1;
    }
    // The class is that of the endpoint in the record, on either side: a local writer's id leads
    // to linkLocalWriterToRemoteReaders, a remote writer's to linkRemoteWriterToLocalReaders.
    const int32_t kind = PRESPsService_remoteEndpointKind(record.objectId);
    if (kind == PRES_PS_REMOTE_KIND_NONE) return 0;
    const LinkStep step = stepOf(service->core.linkOperations, localSide, kind);
    if (step.fn == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "not available");
        return 0;
    }
    /* Inside the service's area (when it has one), as the modify events
     * and the remote endpoint assertions: a link opens the local
     * endpoint's row (its group's area, which may be above the service's)
     * and then the other side's rows, which the service's area guards. */
    int32_t rearm = 0;
    bool linked = true;
    if (!runUnderServiceArea(service, method, worker,
                             [&] { linked = step.fn(service, &rearm, cookie, worker) != 0; })) {
        return 0;
    }
    // A failed operation is logged but does not end the event by itself: rearm alone decides
    // below, so an operation that fails after setting it is run again.
    if (!linked) PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, step.name);
    if (!rearm) return 0;
    newTime->sec = 0;
    newTime->frac = 0;
    newSnooze->sec = 0;
    newSnooze->frac = 0;
    return 1;
}

} // namespace

int32_t PRESPsService_linkEventMustWait(const struct PRESPsService *service, uint32_t objectId) noexcept
{
    const PRESParticipant *participant = service->core.participant;
    // Without security or without a participant nothing waits. The acquire load makes what was
    // written before a matching release store of the flag visible to the thread that sees it set.
    if (!service->core.securityEnabled || participant == nullptr ||
        __atomic_load_n(&participant->postEnabled, __ATOMIC_ACQUIRE))
        return 0;
    return exemptFromGate(objectId) ? 0 : 1;
}

// The listener must be the one embedded in a PRESPsServiceEventListener, since onLinkEvent casts
// it back to reach the service. The same holds for the handler below.
int32_t PRESPsService_onLinkToRemoteEndpointEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                                  struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                                  const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                  const struct ORXEventCookie *cookie,
                                                  struct VRAKWorker *worker) noexcept
{
    return onLinkEvent(listener, newTime, newSnooze, now, cookie, true, worker);
}

int32_t PRESPsService_onLinkToLocalEndpointEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                                 struct ORXNtpTime *newSnooze, const struct ORXNtpTime *now,
                                                 const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                 const struct ORXEventCookie *cookie,
                                                 struct VRAKWorker *worker) noexcept
{
    return onLinkEvent(listener, newTime, newSnooze, now, cookie, false, worker);
}
