/* Takes of received discovery samples moved to the participant's event
 * thread, shared by the simple discovery plug-ins.
 *
 * A reader's data-available (or liveliness) listener runs on the receive
 * thread inside the reader's exclusive area, and the discovery services
 * enter the plug-in manager's tables, whose area lies below every area the
 * participant and its readers use. The listener therefore only posts the
 * work (a take function and a small argument) to the event generator of
 * the participant's facade, where it runs with no area held.
 *
 * The record lives inside its owner (a plug-in) and keeps the owner alive
 * while work is posted. Each post is an event of its own (no identifying
 * cookie bytes), so that every post is matched by one end; a take that
 * finds nothing to take costs one empty take. A take of everything
 * available may be posted with a queued flag: while one is queued and has
 * not started, a further post only relies on it, so that a burst of
 * samples (a discovery flood) leaves one event pending, not one a sample.
 *
 * Lifecycle, all on the owner's record:
 *   sdpTakesInitialize (at creation)
 *   -> sdpTakesPost (listeners, any thread)
 *   -> sdpTakesClose (the local participant's deletion, before the readers
 *      go: no take starts afterwards; returns once the running one ended)
 *   -> sdpTakesDelete (the owner's delete: waits, bounded, for the takes
 *      still posted to end; true when nothing holds the owner any more
 *      and the caller frees it now; otherwise the last posted event or
 *      the owner's own hold to end calls freeOwner).
 * The generator cannot cancel an event: should the facade's generator be
 * destroyed before a posted event fires, the owner is never freed (a
 * bounded loss, never a use after free).
 */
#ifndef disc_simple_discovery_plugin_SdpEventTakes_h
#define disc_simple_discovery_plugin_SdpEventTakes_h

#include <stddef.h>
#include <stdint.h>

struct ORXEventGenerator;
struct VRAKWorker;

typedef void (*DISCSdpEventTakesFreeFunction)(void *owner);

struct DISCSdpEventTakes {
    /* DISC_SDP_TAKES_DELETED once the owner's delete ran, the owner's own
     * hold (DISC_SDP_TAKES_OWNER_HOLD, for an event of its own), and one
     * DISC_SDP_TAKE_PENDING_UNIT per posted take not yet ended. Atomic. */
    int32_t holds;
    /* DISC_SDP_TAKES_CLOSED once the local participant's deletion began,
     * and one DISC_SDP_TAKE_RUNNING_UNIT per take running. Atomic. */
    int32_t gate;
    void *owner;
    DISCSdpEventTakesFreeFunction freeOwner;
};

#define DISC_SDP_TAKES_OWNER_HOLD 0x1
#define DISC_SDP_TAKES_DELETED 0x2
#define DISC_SDP_TAKE_PENDING_UNIT 0x100
#define DISC_SDP_TAKE_PENDING_MASK (~0xFF)
#define DISC_SDP_TAKES_CLOSED 0x1
#define DISC_SDP_TAKE_RUNNING_UNIT 0x2
/* Bytes of argument a post carries (copied into the event). */
#define DISC_SDP_TAKE_ARGUMENT_SIZE 40

#ifdef __cplusplus

namespace zeph::disc::detail {

/* Runs on the event thread, with the "Discovery" log category added;
 * argument points at the posted bytes (valid for the call only). */
using SdpTakeFunction = void (*)(void *owner, const void *argument, VRAKWorker *worker) noexcept;

void sdpTakesInitialize(DISCSdpEventTakes *takes, void *owner, DISCSdpEventTakesFreeFunction freeOwner) noexcept;
/* Posts take(owner, copy of argument) to generator (null: fails). false
 * when it could not be posted (the caller logs it); nothing is left
 * pending then. argumentSize is at most DISC_SDP_TAKE_ARGUMENT_SIZE.
 * activity names the event's activity (null: none). queued (null: none),
 * for a take that takes everything available: an int32_t of the owner,
 * one per take and argument, 0 at first; while it is set a take is queued
 * and this post only relies on it (true); the take clears it as it
 * starts, before it takes. */
bool sdpTakesPost(DISCSdpEventTakes *takes, ORXEventGenerator *generator, SdpTakeFunction take, const void *argument,
                  size_t argumentSize, const char *activity, int32_t *queued = nullptr) noexcept;
/* No take starts after it; returns once the running ones ended, or after
 * a bounded wait (logged under method: a take may wait for areas the
 * calling thread holds). */
void sdpTakesClose(DISCSdpEventTakes *takes, const char *method) noexcept;
/* Waits (at most about a second) for the takes still posted to end, then
 * marks the owner deleted. true: nothing holds it, the caller frees it
 * now; false: the last posted event (or the owner's own hold) frees it. */
bool sdpTakesDelete(DISCSdpEventTakes *takes) noexcept;
bool sdpTakesIsDeleted(const DISCSdpEventTakes *takes) noexcept;
/* The owner's own event (DISC_SDP_TAKES_OWNER_HOLD): set when posted,
 * ended when it is dropped; the end frees the owner when it was the last
 * hold of a deleted owner. */
void sdpTakesBeginOwnerHold(DISCSdpEventTakes *takes) noexcept;
void sdpTakesEndOwnerHold(DISCSdpEventTakes *takes) noexcept;

} // namespace zeph::disc::detail

#endif /* __cplusplus */

#endif /* disc_simple_discovery_plugin_SdpEventTakes_h */
