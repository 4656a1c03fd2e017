/* The destinations of the participant announcement writer; see
 * ParticipantAnnouncementChannel.h. */
#include <string.h>

#include "log/common/LogTemplates.h"
#include "netio/destinationList/DestinationList.h"
#include "pres/participantChannel/ParticipantAnnouncementChannel.h"
#include "pres/participantChannel/ParticipantChannel_impl.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const AD_WRITER_PROPERTY = "anonymous participant announcement writer property";
// Mode argument of ORXNetioDestinationList_removeOrDisable: the removal of a remote's locators
// passes AD_REMOVE, while the disable operation passes AD_DISABLE and has an enable operation as
// its counterpart.
const int32_t AD_REMOVE = 0;
const int32_t AD_DISABLE = 1;

/* The writer group's area for one operation: entered at construction,
 * left by leave(), whose failure is logged. */
class AreaHold {
public:
    // A channel without an area counts as entered, so callers need one test of entered() whether
    // or not there is an area to take.
    AreaHold(PRESParticipantAnnouncementChannel *c, const char *method, VRAKWorker *worker) noexcept
        : c_(c), method_(method), worker_(worker)
    {
        entered_ = c->area == nullptr || VRAKWorker_enterExclusiveArea(worker, nullptr, c->area);
        if (!entered_) logFailure();
    }
    // Covers the early returns of the operations; after an explicit leave() it does nothing,
    // because entered_ is already false.
    ~AreaHold() { (void)leave(); }
    AreaHold(const AreaHold &) = delete;
    AreaHold &operator=(const AreaHold &) = delete;
    bool entered() const noexcept { return entered_; }
    // Gives true when nothing is held, so it may be called more than once.
    bool leave() noexcept
    {
        if (!entered_) return true;
        // Cleared before the attempt, so that a leave that fails is not tried a second time by the
        // destructor.
        entered_ = false;
        if (c_->area == nullptr || VRAKWorker_leaveExclusiveArea(worker_, nullptr, c_->area)) return true;
        logFailure();
        return false;
    }

private:
    void logFailure() const noexcept
    {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT_CHANNEL, worker_, method_,
                          VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
                          worker_ != nullptr && worker_->name != nullptr ? worker_->name : "");
    }
    // Borrowed, as are the method name and the worker: they must outlive this object, which the
    // operations ensure by keeping it on their own stack.
    PRESParticipantAnnouncementChannel *c_;
    const char *method_;
    VRAKWorker *worker_;
    bool entered_ = false;
};

// Compares the kind alone, not the address. A list whose locators pointer is null gives false, but
// multicast itself must not be null.
bool adHasClass(const PRESParticipantChannelLocatorList *multicast, int32_t kind) noexcept
{
    for (uint32_t i = 0; multicast->locators != nullptr && i < multicast->count; ++i)
        if (multicast->locators[i].kind == kind) return true;
    return false;
}

/* A list without locators counts as empty. */
uint32_t adCount(const PRESParticipantChannelLocatorList *l) noexcept
{
    return l == nullptr || l->locators == nullptr ? 0 : l->count;
}

// The format must take exactly three unsigned values, in the order host, application, instance.
void adLogPeer(const char *method, const ORXLogMessage *tmpl, const char *format, const MIGRtpsGuidPrefix *p,
               VRAKWorker *worker) noexcept
{
    PCH_LOG(ORX_LOG_BIT_REMOTE, worker, method, tmpl, format, p->hostId, p->appId, p->instanceId);
}

/* Updates the writer after a change; the failure is logged with tmpl. */
bool adUpdate(PRESParticipantAnnouncementChannel *c, const char *method, const ORXLogMessage *tmpl,
              VRAKWorker *worker) noexcept
{
    if (PRESParticipantAnnouncementChannel_updateAnonWriterProperty(c, worker)) return true;
    PCH_LOG(ORX_LOG_BIT_ERROR, worker, method, tmpl, "%s", AD_WRITER_PROPERTY);
    return false;
}

/* The end of a change of discovery peers: the "peer host" line and the
 * writer's update when the set changed, then the area left. */
int32_t adFinishPeers(PRESParticipantAnnouncementChannel *c, AreaHold &area, int32_t changed, const char *method,
                      const ORXLogMessage *peerTemplate, const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    // Kept apart from the return value so that a failed update still reaches the leave below.
    bool ok = true;
    if (changed) {
        adLogPeer(method, peerTemplate, "peer host: 0x%08X,0x%08X,0x%08X", prefix, worker);
        ok = adUpdate(c, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, worker);
    }
    // leave() stands first because && stops at the first false: with ok tested first, a failed
    // update would skip it here. After a failed update and a good leave the result is 0.
    return area.leave() && ok ? 1 : 0;
}

/* Adds the remote's locators; false at the first list failure. */
bool adAddRemote(PRESParticipantAnnouncementChannel *c, const PRESParticipantChannelRemoteData *data, int32_t *changed,
                 VRAKWorker *worker) noexcept
{
    const PRESParticipantChannelLocatorList *multicast = &data->metatrafficMulticastLocators;
    // Multicast locators are asserted in one call, and only when the channel sends to multicast,
    // which PRESParticipantAnnouncementChannel_enable decides.
    if (c->useMulticastDestinations) {
        // Each list call reports into its own flag, which is then OR-ed into *changed; a later
        // call that changes nothing cannot wipe out an earlier change.
        int32_t one = 0;
        if (!ORXNetioDestinationList_assertI(c->destinationList, &one, nullptr, multicast->locators,
                                             (int32_t)adCount(multicast), 0, 0, 0, 0, worker)) {
            return false;
        }
        *changed |= one;
    }
    const PRESParticipantChannelLocatorList *unicast = &data->metatrafficUnicastLocators;
    for (uint32_t i = 0; i < adCount(unicast); ++i) {
        const ORXNetioLocator *l = &unicast->locators[i];
        // A kind that multicast already covers needs no unicast destination. With multicast of
        // kind A and unicast of kinds A and B, only the locator of kind B is added; with multicast
        // switched off, both are.
        if (c->useMulticastDestinations && adHasClass(multicast, l->kind)) continue;
        int32_t one = 0;
        // Locators asserted before a failure stay in the list; nothing is rolled back.
        if (!ORXNetioDestinationList_assertI(c->destinationList, &one, nullptr, l, 1, 0, 0, 0, 0, worker)) return false;
        *changed |= one;
    }
    return true;
}

// Mirror of adAddRemote: the same skip rule decides which unicast locators are taken out, so the
// caller should pass the locators the remote was added with. Here either list may be null.
bool adRemoveRemote(PRESParticipantAnnouncementChannel *c, const PRESParticipantChannelLocatorList *multicast,
                    const PRESParticipantChannelLocatorList *unicast, int32_t *changed, VRAKWorker *worker) noexcept
{
    if (c->useMulticastDestinations && multicast != nullptr) {
        int32_t one = 0;
        if (!ORXNetioDestinationList_removeOrDisable(c->destinationList, &one, multicast->locators,
                                                     (int32_t)adCount(multicast), AD_REMOVE, 1, 0, worker)) {
            return false;
        }
        *changed |= one;
    }
    for (uint32_t i = 0; unicast != nullptr && i < adCount(unicast); ++i) {
        const ORXNetioLocator *l = &unicast->locators[i];
        // Without a multicast list no unicast locator is skipped, whatever its kind.
        if (c->useMulticastDestinations && multicast != nullptr && adHasClass(multicast, l->kind)) continue;
        int32_t one = 0;
        if (!ORXNetioDestinationList_removeOrDisable(c->destinationList, &one, l, 1, AD_REMOVE, 1, 0, worker))
            return false;
        *changed |= one;
    }
    return true;
}

} // namespace

// Lends the destination list and its change list to the writer for the length of one call. The
// property structure is shared by all updates of this channel, so the caller must hold the writer
// group's area, as the operations below and PRESParticipantAnnouncementChannel_enable do.
int32_t PRESParticipantAnnouncementChannel_updateAnonWriterProperty(struct PRESParticipantAnnouncementChannel *channel,
                                                                    struct VRAKWorker *worker) noexcept
{
    PRESParticipantChannelWriter *w = channel->channel.nonSecureWriter;
    PRESPsAnonWriterProperty *anon = channel->property->anonWriterProperty;
    // With no writer, or no anonymous property yet, there is nothing to update, and that counts as
    // success.
    if (w == nullptr || w->writer == nullptr || anon == nullptr) return 1;
    anon->destinationList = channel->destinationList;
    // The change list is a member of the destination list, so its address may be formed only when
    // there is a list.
    anon->addedDestinations = channel->destinationList == nullptr ? nullptr : &channel->destinationList->changeList;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const int32_t ok = PRESPsWriter_setAnonWriterProperty(w->writer, &reason, anon, worker);
    // Emptied only once the writer has accepted the property. After a failure the entries stay and
    // are offered again by the next update.
    if (ok && channel->destinationList != nullptr) ORXNetioDestinationList_resetChangeList(channel->destinationList);
    if (!ok) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantAnnouncementChannel_updateAnonWriterProperty",
                ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", AD_WRITER_PROPERTY);
    }
    // Taken back on success and failure alike: the property lives on between updates and must not
    // keep pointers that were lent for one call.
    anon->destinationList = nullptr;
    anon->addedDestinations = nullptr;
    return ok;
}

// Gives 0 only when the area cannot be entered or left. Failures of the list or of the writer's
// update still give 1.
int32_t PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations";
    AreaHold area(channel, METHOD, worker);
    if (!area.entered()) return 0;
    int32_t changed = 0;
    /* A list failure is logged by the list and counted here; the caller
     * sees success, so that discovery of the participant goes on. */
    if (!adAddRemote(channel, participantData, &changed, worker)) {
        // This path ends before the writer's update, even if some locators were added before the
        // failure.
        ++channel->destinationFailureCount;
        return area.leave() ? 1 : 0;
    }
    if (changed) {
        // An unchanged set, such as a remote announced again with the same locators, causes
        // neither a log line nor a writer update.
        adLogPeer(METHOD, ORX_LOG_ADDED_TEMPLATE, "peer host: 0x%08X,0x%08X,0x%08X", remoteGuidPrefix, worker);
        (void)adUpdate(channel, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, worker);
    }
    return area.leave() ? 1 : 0;
}

// Takes a departing remote's locators out of the list; unlike the assert operation it reports list
// and update failures to the caller.
int32_t PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelLocatorList *multicastLocators,
    const struct PRESParticipantChannelLocatorList *unicastLocators, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators";
    // Decided before the area is entered: when the remote's locators are not used, the call is a
    // successful no-op.
    if (!channel->property->useRemoteParticipantLocators) return 1;
    AreaHold area(channel, METHOD, worker);
    if (!area.entered()) return 0;
    int32_t changed = 0;
    // The early returns here rely on the destructor of the hold to leave the area.
    if (!adRemoveRemote(channel, multicastLocators, unicastLocators, &changed, worker)) return 0;
    if (!changed) return 1;
    adLogPeer(METHOD, ORX_LOG_MODIFY_TEMPLATE, "removing peer participant 0x%08X,0x%08X,0x%08X locators.",
              remoteGuidPrefix, worker);
    // The update runs while the area is still held, and the destructor leaves it afterwards. A
    // failure to leave is therefore logged but does not alter this result.
    return adUpdate(channel, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, worker) ? 1 : 0;
}

int32_t PRESParticipantAnnouncementChannel_disableRemoteParticipantDestinations(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelLocatorList *locators, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_disableRemoteParticipantDestinations";
    // An empty or null list is a success that never touches the area.
    if (locators == nullptr || adCount(locators) == 0) return 1;
    AreaHold area(channel, METHOD, worker);
    if (!area.entered()) return 0;
    int32_t changed = 0;
    // Locators are handled one by one so that the flags add up; the first failure ends the
    // operation with 0 and without a writer update.
    for (uint32_t i = 0; i < adCount(locators); ++i) {
        int32_t one = 0;
        if (!ORXNetioDestinationList_removeOrDisable(channel->destinationList, &one, &locators->locators[i], 1,
                                                     AD_DISABLE, 1, 0, worker)) {
            PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_DISABLE_TEMPLATE, "%s", "locator");
            (void)area.leave();
            return 0;
        }
        changed |= one;
    }
    return adFinishPeers(channel, area, changed, METHOD, ORX_LOG_REMOVE_TEMPLATE, remoteGuidPrefix, worker);
}

// Counterpart of the disable operation, with the same treatment of empty lists, failures and the
// final writer update.
int32_t PRESParticipantAnnouncementChannel_enableRemoteParticipantDestinations(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelLocatorList *locators, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_enableRemoteParticipantDestinations";
    if (locators == nullptr || adCount(locators) == 0) return 1;
    AreaHold area(channel, METHOD, worker);
    if (!area.entered()) return 0;
    int32_t changed = 0;
    for (uint32_t i = 0; i < adCount(locators); ++i) {
        int32_t one = 0;
        const ORXNetioLocator *l = &locators->locators[i];
        if (!ORXNetioDestinationList_enableDiscoveryPeer(channel->destinationList, &one, l, 1, worker)) {
            char text[ORX_NETIO_LOCATOR_STRING_SIZE];
            // A locator that cannot be printed leaves an empty string, so the log call still gets
            // terminated text.
            if (!ORXNetioLocator_toString(l, "", text, sizeof(text))) text[0] = '\0';
            PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE,
                    "remote participant destination: %s\n", text);
            (void)area.leave();
            return 0;
        }
        changed |= one;
    }
    return adFinishPeers(channel, area, changed, METHOD, ORX_LOG_ADDED_TEMPLATE, remoteGuidPrefix, worker);
}

// Stores the broadcast locator in the anonymous writer property and hands that to the writer at
// once. The locator is copied by value, so the caller's structure need not outlive the call.
int32_t
PRESParticipantAnnouncementChannel_assertDomainBroadcastDestination(struct PRESParticipantAnnouncementChannel *channel,
                                                                    const struct ORXNetioLocator *locator,
                                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_assertDomainBroadcastDestination";
    AreaHold area(channel, METHOD, worker);
    if (!area.entered()) return 0;
    PRESPsAnonWriterProperty *anon = channel->property->anonWriterProperty;
    // Here a missing property is a failure, since there is nowhere to keep the locator; it is
    // missing until the non-secure writer is initialised and again after finalizeEntities.
    if (anon == nullptr) return 0;
    anon->domainBroadcastLocator = *locator;
    anon->domainBroadcastLocator.hostname = nullptr; /* the copy owns no name */
    return adUpdate(channel, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, worker) ? 1 : 0;
}

// Callback for a host name that resolved to a new address. channelHolder points to a variable
// holding the channel pointer, not to the channel, so a holder that has been set to null turns the
// callback into a plain 0.
int32_t PRESParticipantAnnouncementChannel_onHostnameUpdated(void *, void *channelHolder,
                                                             const struct ORXNetioLocator *locator,
                                                             const uint8_t *newAddress,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_onHostnameUpdated";
    auto *channel =
        channelHolder == nullptr ? nullptr : *static_cast<PRESParticipantAnnouncementChannel **>(channelHolder);
    if (channel == nullptr) return 0;
    AreaHold area(channel, METHOD, worker);
    if (!area.entered()) return 0;
    int32_t changed = 0;
    if (!ORXNetioDestinationList_update(channel->destinationList, locator, newAddress, &changed, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT_CHANNEL, worker, METHOD,
                          ORX_LOG_ANY_FAILURE_s, "destination update");
        (void)area.leave();
        return 0;
    }
    // The writer is updated only if the list really changed, but the log line below is written in
    // both cases.
    if (changed && !adUpdate(channel, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, worker)) {
        (void)area.leave();
        return 0;
    }
    PCH_LOG(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_UPDATE_TEMPLATE, "%s", "hostname");
    return area.leave() ? 1 : 0;
}
