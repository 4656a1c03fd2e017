/* Takes of received discovery samples on the participant's event thread
 * (see the header for the lifecycle).
 *
 * `holds` and `gate` change only by single read-modify-writes:
 *   - a post adds a pending unit before it posts, and takes it back when
 *     the post failed; the event's end takes it back after the take;
 *   - the owner is freed by whoever leaves `holds` equal to DELETED alone
 *     (exactly one party sees that value come out of its own change);
 *   - a take enters the gate before it reads whether the gate is closed:
 *     either the closing sees the take running and waits, or the take sees
 *     the gate closed and does nothing (one modification order on `gate`).
 */
#include "disc/simple_discovery_plugin/SdpEventTakes.h"

#include <atomic>
#include <cstring>

#include "disc/DiscoveryLogCategory.h"
#include "disc/simple_discovery_plugin/SdpLogTemplates.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin_impl.h"
#include "event/generator/Generator.h"
#include "log/common/LogTemplates.h"
#include "osapi/thread/Thread.h"

using namespace zeph::disc::detail;

namespace {

/* Cookie: the record, the take, the queued flag (or null), then the
 * argument's bytes. */
constexpr size_t ARGUMENT_OFFSET = 3 * sizeof(void *);
static_assert(ARGUMENT_OFFSET + DISC_SDP_TAKE_ARGUMENT_SIZE <= ORX_EVENT_COOKIE_SIZE, "argument fits the cookie");

const ORXNtpTime PAUSE = {0, 4294967u}; /* 1 ms */

std::atomic_ref<int32_t> holdsOf(DISCSdpEventTakes *takes) noexcept { return std::atomic_ref<int32_t>(takes->holds); }

/* Frees the owner when the holds a change left are the deletion alone. */
void releaseHold(DISCSdpEventTakes *takes, int32_t remaining) noexcept
{
    if (remaining == DISC_SDP_TAKES_DELETED) takes->freeOwner(takes->owner);
}

int32_t onTakeEvent(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                    const ORXNtpTime *, const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    auto *takes = static_cast<DISCSdpEventTakes *>(cookie->u.pointers[0]);
    /* Cleared before the take reads: a sample arriving from now on posts
     * a take of its own. */
    if (cookie->u.pointers[2] != nullptr) {
        std::atomic_ref<int32_t>(*static_cast<int32_t *>(cookie->u.pointers[2])).store(0);
    }
    std::atomic_ref<int32_t> gate(takes->gate);
    const int32_t old = gate.fetch_add(DISC_SDP_TAKE_RUNNING_UNIT);
    if ((old & DISC_SDP_TAKES_CLOSED) == 0 && !sdpTakesIsDeleted(takes)) {
        DiscoveryLogCategory category(worker);
        auto take = reinterpret_cast<SdpTakeFunction>(cookie->u.pointers[1]);
        take(takes->owner, cookie->u.bytes + ARGUMENT_OFFSET, worker);
    }
    gate.fetch_sub(DISC_SDP_TAKE_RUNNING_UNIT);
    const int32_t before = holdsOf(takes).fetch_sub(DISC_SDP_TAKE_PENDING_UNIT);
    releaseHold(takes, before - DISC_SDP_TAKE_PENDING_UNIT);
    return 0;
}

ORXEventListener TAKE_LISTENER = {onTakeEvent};

} // namespace

namespace zeph::disc::detail {

void sdpTakesInitialize(DISCSdpEventTakes *takes, void *owner, DISCSdpEventTakesFreeFunction freeOwner) noexcept
{
    takes->holds = 0;
    takes->gate = 0;
    takes->owner = owner;
    takes->freeOwner = freeOwner;
}

bool sdpTakesPost(DISCSdpEventTakes *takes, ORXEventGenerator *generator, SdpTakeFunction take, const void *argument,
                  size_t argumentSize, const char *activity, int32_t *queued) noexcept
{
    if (generator == nullptr || argumentSize > DISC_SDP_TAKE_ARGUMENT_SIZE) return false;
    if (queued != nullptr && std::atomic_ref<int32_t>(*queued).exchange(1) != 0) return true;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    cookie.u.pointers[0] = takes;
    cookie.u.pointers[1] = reinterpret_cast<void *>(take);
    cookie.u.pointers[2] = queued;
    if (argumentSize > 0) memcpy(cookie.u.bytes + ARGUMENT_OFFSET, argument, argumentSize);
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    if (activity != nullptr) {
        info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
        info.activityResource.resource.format = activity;
    }
    const ORXNtpTime zero = {0, 0};
    holdsOf(takes).fetch_add(DISC_SDP_TAKE_PENDING_UNIT);
    if (ORXEventGenerator_postEvent(generator, &zero, &zero, &TAKE_LISTENER, &cookie, 0,
                                    activity != nullptr ? &info : nullptr) == 1) {
        return true;
    }
    if (queued != nullptr) std::atomic_ref<int32_t>(*queued).store(0);
    const int32_t before = holdsOf(takes).fetch_sub(DISC_SDP_TAKE_PENDING_UNIT);
    releaseHold(takes, before - DISC_SDP_TAKE_PENDING_UNIT);
    return false;
}

void sdpTakesClose(DISCSdpEventTakes *takes, const char *method) noexcept
{
    constexpr int PAUSES_MAX = 5000;
    std::atomic_ref<int32_t> gate(takes->gate);
    gate.fetch_or(DISC_SDP_TAKES_CLOSED);
    for (int i = 0; i < PAUSES_MAX; ++i) {
        if ((gate.load() & ~DISC_SDP_TAKES_CLOSED) == 0) return;
        (void)ORXOsapiThread_sleep(&PAUSE);
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                  "take of received samples still running");
}

bool sdpTakesDelete(DISCSdpEventTakes *takes) noexcept
{
    /* The readers are gone by now, so no take is posted any more; those
     * still posted end at once on a live event thread (closed, they take
     * nothing). Waiting for them, bounded, frees the owner here rather
     * than leaving it to an event that a generator destroyed next would
     * never fire. */
    constexpr int PAUSES_MAX = 1000;
    for (int i = 0; i < PAUSES_MAX && (holdsOf(takes).load() & DISC_SDP_TAKE_PENDING_MASK) != 0; ++i) {
        (void)ORXOsapiThread_sleep(&PAUSE);
    }
    const int32_t old = holdsOf(takes).fetch_or(DISC_SDP_TAKES_DELETED);
    return (old & ~DISC_SDP_TAKES_DELETED) == 0;
}

bool sdpTakesIsDeleted(const DISCSdpEventTakes *takes) noexcept
{
    return (holdsOf(const_cast<DISCSdpEventTakes *>(takes)).load() & DISC_SDP_TAKES_DELETED) != 0;
}

void sdpTakesBeginOwnerHold(DISCSdpEventTakes *takes) noexcept { holdsOf(takes).fetch_or(DISC_SDP_TAKES_OWNER_HOLD); }

void sdpTakesEndOwnerHold(DISCSdpEventTakes *takes) noexcept
{
    const int32_t before = holdsOf(takes).fetch_and(~DISC_SDP_TAKES_OWNER_HOLD);
    releaseHold(takes, before & ~DISC_SDP_TAKES_OWNER_HOLD);
}

} // namespace zeph::disc::detail
