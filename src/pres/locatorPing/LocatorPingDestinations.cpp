/* The ping destinations of the locator ping channel; see
 * LocatorPingChannel.h. Every operation enters writerGroupEa, the
 * channel's lock, and inside it the destination list's own area; the
 * update event is posted under writerGroupEa with the new
 * destinationsEpoch as its cookie, so an older event finds a newer epoch
 * and does nothing. */
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "clock/Clock.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/locatorPing/LocatorPingChannel_impl.h"
#include "pres/locatorPing/LocatorPingEndpoints.h"
#include "pres/participant/Participant.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace zeph::pres::detail;

/* Under writerGroupEa: a new generation and its one-shot event, due now. */
bool lpdPostUpdate(PRESLocatorPingChannel *channel, const char *activity) noexcept
{
    // The epoch moves before the event is posted, so the cookie carries the new value. With epoch
    // 5 pending and another change made, this becomes 6, and the event still holding 5 sees that
    // it is outdated when it runs.
    ++channel->destinationsEpoch;
    const ORXNtpTime now = {0, 0};
    return locatorPingPost(channel, &channel->updateDestinationsListener, now, channel->destinationsEpoch, activity);
}

// A linear search that compares only kind, port and address bytes, so the same address at ports
// 7400 and 7401 counts as two destinations. With a count of 0 the locators pointer is never read,
// which lpdOneOrNone relies on for its empty lists.
bool lpdContains(const PRESLocatorPingLocatorList &list, const ORXNetioLocator &locator) noexcept
{
    for (uint32_t i = 0; i < list.count; ++i) {
        const ORXNetioLocator &l = list.locators[i];
        if (l.kind == locator.kind && l.port == locator.port &&
            memcmp(l.address, locator.address, sizeof(l.address)) == 0) {
            return true;
        }
    }
    return false;
}

/* A multicast locator as a list of one (none for kind -1). */
PRESLocatorPingLocatorList lpdOneOrNone(const ORXNetioLocator *locator) noexcept
{
    const bool some = locator != nullptr && locator->kind != ORX_NETIO_LOCATOR_KIND_INVALID;
    // The list borrows the caller's locator and copies nothing, so it must not outlive that
    // locator. When the count is 0 the pointer may still be null or refer to an invalid locator,
    // and readers must go by the count alone.
    return PRESLocatorPingLocatorList{some ? 1u : 0u, locator};
}

// Chooses between a first assertion and a change. Without an earlier list the whole new list is
// added in one call; with one, even an empty one, only the differences are applied, one locator at
// a time.
bool lpdAddOrUpdate(PRESLocatorPingChannel *channel, const PRESLocatorPingLocatorList &now,
                    const PRESLocatorPingLocatorList *before, VRAKWorker *worker) noexcept
{
    if (before != nullptr) return PRESLocatorPingChannel_updateDestinations(channel, before, &now, worker) != 0;
    return PRESLocatorPingChannel_addDestinations(channel, now.locators, (int32_t)now.count, worker) != 0;
}

} // namespace

int32_t PRESLocatorPingChannel_addDestinations(struct PRESLocatorPingChannel *channel,
                                               const struct ORXNetioLocator *locators, int32_t count,
                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_addDestinations";
    // Nothing to add is a success, decided before the lock is taken. The callers above depend on
    // it, since a remote may announce an empty list.
    if (count <= 0) return 1;
    if (!locatorPingEnter(channel->writerGroupEa, METHOD, worker)) return 0;
    int32_t changed = 0;
    // The area stays held from this change until the event is posted, so the list and the epoch
    // move together for anyone else who enters writerGroupEa.
    int32_t ok =
        ORXNetioDestinationList_assertI(&channel->destinations, &changed, nullptr, locators, count, 0, 0, 0, 0, worker);
    // An event is posted only when the list really changed and the channel is enabled. Asserting a
    // locator that brings no change costs no event, and before enabling the list is merely
    // collected.
    if (ok && changed && channel->enabled && !lpdPostUpdate(channel, "ADD LOCATOR DEST")) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD, ORX_LOG_ANY_s,
                          "!add event");
        // The list keeps its change even though the call reports failure, so a result of 0 does
        // not mean that the destinations are as they were before.
        ok = 0;
    }
    // Once entered, the area is left on every path, and a failure to leave turns an otherwise good
    // result into 0.
    if (!locatorPingLeave(channel->writerGroupEa, METHOD, worker)) ok = 0;
    return ok;
}

// The counterpart of adding, with the same locking, the same event rule and the same results: a
// count of 0 or less succeeds at once, and an event follows only a real change on an enabled
// channel.
int32_t PRESLocatorPingChannel_removeDestinations(struct PRESLocatorPingChannel *channel,
                                                  const struct ORXNetioLocator *locators, int32_t count,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_removeDestinations";
    if (count <= 0) return 1;
    if (!locatorPingEnter(channel->writerGroupEa, METHOD, worker)) return 0;
    int32_t changed = 0;
    int32_t ok =
        ORXNetioDestinationList_removeOrDisable(&channel->destinations, &changed, locators, count, 0, 1, 0, worker);
    if (ok && changed && channel->enabled && !lpdPostUpdate(channel, "REMOVE LOCATOR DEST")) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_POST_TEMPLATE, "An event to update anonymous locator ping %s.\n",
                               "DW");
        ok = 0;
    }
    if (!locatorPingLeave(channel->writerGroupEa, METHOD, worker)) ok = 0;
    return ok;
}

// Turns two lists into single removals followed by single additions. From {A, B} to {B, C}, A is
// removed, B is left alone and C is added. Each step takes and releases writerGroupEa by itself,
// so other threads can see the list between steps, and each step that changes it posts its own
// event.
int32_t PRESLocatorPingChannel_updateDestinations(struct PRESLocatorPingChannel *channel,
                                                  const struct PRESLocatorPingLocatorList *oldList,
                                                  const struct PRESLocatorPingLocatorList *newList,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_updateDestinations";
    for (uint32_t i = 0; i < oldList->count; ++i) {
        // This test and the one in the second loop belong together. A locator present in both
        // lists must be skipped here, because the second loop would not add it back after a
        // removal.
        if (lpdContains(*newList, oldList->locators[i])) continue;
        if (!PRESLocatorPingChannel_removeDestinations(channel, &oldList->locators[i], 1, worker)) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD, ORX_LOG_ANY_s,
                              "Failed to remove destination locator");
            // Stopping here leaves the steps already made in place; nothing is rolled back, and no
            // addition has been tried yet.
            return 0;
        }
    }
    for (uint32_t i = 0; i < newList->count; ++i) {
        if (lpdContains(*oldList, newList->locators[i])) continue;
        if (!PRESLocatorPingChannel_addDestinations(channel, &newList->locators[i], 1, worker)) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD, ORX_LOG_ANY_s,
                              "Failed to assert destination locator");
            return 0;
        }
    }
    return 1;
}

int32_t PRESLocatorPingChannel_assertRemoteParticipantDestinations(struct PRESLocatorPingChannel *channel,
                                                                   const struct PRESLocatorPingRemoteInfo *remote,
                                                                   const struct PRESLocatorPingRemoteInfo *previous,
                                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_assertRemoteParticipantDestinations";
    // Each list is compared with the list of the same index in the previous announcement. The
    // first failure ends the loop, so the lists before it are already applied and those after it
    // are untouched.
    for (int l = 0; l < 4; ++l) {
        if (lpdAddOrUpdate(channel, *locatorPingList(remote, l),
                           previous != nullptr ? locatorPingList(previous, l) : nullptr, worker)) {
            continue;
        }
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "destination %s locator\n",
                               LOCATOR_PING_LIST_NAMES[l]);
        return 0;
    }
    return 1;
}

int32_t PRESLocatorPingChannel_assertRemoteEndpointDestinations(
    struct PRESLocatorPingChannel *channel, const struct MIGRtpsGuid *guid, int32_t unicastDerived,
    const struct PRESLocatorPingLocatorList *unicast, const struct PRESLocatorPingLocatorList *previousUnicast,
    const struct ORXNetioLocator *multicast, const struct ORXNetioLocator *previousMulticast,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_assertRemoteEndpointDestinations";
    // Unicast locators are handled only when they are the endpoint's own: a nonzero unicastDerived
    // or a null list skips this step without counting as a failure.
    if (!unicastDerived && unicast != nullptr && !lpdAddOrUpdate(channel, *unicast, previousUnicast, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               previousUnicast != nullptr ? ORX_LOG_FAILED_TO_UPDATE_TEMPLATE
                                                          : ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                               "unicast locator ping destinations for remote endpoint (GUID: "
                               "0x%08X,0x%08X,0x%08X:0x%08X)",
                               guid->hostId, guid->appId, guid->instanceId, guid->objectId);
        return 0;
    }
    // A null multicast means that there is nothing to say about it, and a previous multicast
    // destination stays. To withdraw one, the caller passes a locator of invalid kind instead.
    if (multicast == nullptr) return 1;
    const PRESLocatorPingLocatorList now = lpdOneOrNone(multicast);
    // With a valid previous locator and an invalid new one, before has count 1 and now has count
    // 0, so the update removes the old destination and adds nothing.
    const PRESLocatorPingLocatorList before = lpdOneOrNone(previousMulticast);
    if (!lpdAddOrUpdate(channel, now, previousMulticast != nullptr ? &before : nullptr, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               previousMulticast != nullptr ? ORX_LOG_FAILED_TO_UPDATE_TEMPLATE
                                                            : ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                               "multicast locator ping destinations for remote endpoint (GUID: "
                               "0x%08X,0x%08X,0x%08X:0x%08X)",
                               guid->hostId, guid->appId, guid->instanceId, guid->objectId);
        return 0;
    }
    return 1;
}

int32_t PRESLocatorPingEventGeneratorListener_onUpdateWriteDestinationsEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingEventGeneratorListener_onUpdateWriteDestinationsEvent";
    (void)newTime;
    (void)newSnooze;
    (void)now;
    (void)time;
    (void)snooze;
    // The cast holds only while the generic event listener is the leading part of
    // PRESLocatorPingEventListener; the channel pointer stored beside it leads back to the state.
    PRESLocatorPingChannel *channel = reinterpret_cast<const PRESLocatorPingEventListener *>(listener)->channel;
    if (!locatorPingEnter(channel->writerGroupEa, METHOD, worker)) return 0;
    uint32_t due = 0;
    // The epoch is the first word of the cookie and is copied out bytewise, so the cookie's
    // alignment does not matter. The test below takes the difference as signed, which survives
    // wrapping: 0xFFFFFFFF against a current epoch of 0 gives -1 and is skipped, while 0 against 0
    // acts.
    memcpy(&due, cookie->u.bytes, sizeof(due));
    /* Only the latest posted update acts: it hands on the list as it is
     * now, which every earlier update would only have handed on in part. */
    if ((int32_t)(due - channel->destinationsEpoch) >= 0) {
        // The epoch is recorded as applied before the writer is touched, and stays recorded when
        // there is no writer yet or when its update fails.
        channel->appliedDestinationsEpoch = due;
        if (channel->writer != nullptr &&
            !PRESLocatorPingWriter_updateDestinations(channel->writer, &channel->destinations, worker)) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD, ORX_LOG_ANY_s,
                              "Failed to update locator ping record");
        }
        // Runs even after a failed writer update, and before the area is left, because the call
        // requires writerGroupEa to be held.
        locatorPingWakePeriodic(channel, worker);
    }
    (void)locatorPingLeave(channel->writerGroupEa, METHOD, worker);
    return 0;
}
