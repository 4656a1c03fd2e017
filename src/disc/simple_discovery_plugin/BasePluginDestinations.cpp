/* The base plug-in's destinations: initial peers asserted and removed under
 * the announcement writer group's area, their count, the DNS tracker that
 * resolves peers given by host name again, and the resends to new
 * destinations. */
#include <string.h>

#include "commend/activeFacade/ActiveFacade.h"
#include "commend/facade/ProtocolService.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin_impl.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/remoteParticipant/RemoteParticipantsByLocator.h"
#include "netio/configurator/Configurator.h"
#include "osapi/thread/Thread.h"
#include "pres/participant/Participant.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "pres/psService/localEndpoint/PsWriterResend.h"
#include "transport/common/Transport.h"

namespace {

/* Locators of one call, split by address kind. */
const int32_t kMaxSplit = 64;

/* The DNS tracker's listener: hands the new address to the channel, whose
 * pointer is the first word of the tracker's listener data. */
int32_t onHostnameUpdated(ORXNetioDnsTrackerListener *listener, void *listenerData, const ORXNetioLocator *locator,
                          const uint8_t *newAddress, VRAKWorker *worker)
{
    return PRESParticipantAnnouncementChannel_onHostnameUpdated(listener, listenerData, locator, newAddress, worker);
}

// Scope guard for the writer group's exclusive area: the constructor enters, the destructor
// leaves, and entered_ makes sure that one entry is left at most once. A constructor cannot return
// a result, so callers must test entered() before touching what the area protects. Copying is
// deleted because two guards would leave the same entry twice.
class WriterGroupArea {
public:
    WriterGroupArea(DISCSimpleParticipantDiscoveryBasePlugin *base, const char *method, VRAKWorker *worker)
        : base_(base), method_(method), worker_(worker)
    {
        // The longest wait there is, so entering blocks until the area is free and a failure is an
        // error rather than an elapsed timeout.
        const ORXNtpTime forever = {(int64_t)0xFFFFFFFF, 0xFFFFFFFFu};
        entered_ = VRAKWorker_enterExclusiveAreaWithTimeout(worker, nullptr, base->writerGroupEa, &forever) != 0;
        if (!entered_) logFailure();
    }
    ~WriterGroupArea() { (void)leave(); }
    WriterGroupArea(const WriterGroupArea &) = delete;
    WriterGroupArea &operator=(const WriterGroupArea &) = delete;
    bool entered() const { return entered_; }
    // Lets a caller leave early and learn whether it worked, which the destructor cannot report.
    // It gives true when there is nothing left to leave, so the destructor running after an
    // explicit call does nothing.
    bool leave()
    {
        if (!entered_) return true;
        // Cleared before the attempt, so that a failed leave is reported once and not tried again
        // by the destructor.
        entered_ = false;
        if (VRAKWorker_leaveExclusiveArea(worker_, nullptr, base_->writerGroupEa)) return true;
        logFailure();
        return false;
    }

private:
    void logFailure()
    {
        SDP_LOG(ORX_LOG_BIT_ERROR, method_, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
                worker_ != nullptr && worker_->name != nullptr ? worker_->name : "");
    }
    DISCSimpleParticipantDiscoveryBasePlugin *base_;
    const char *method_;
    VRAKWorker *worker_;
    bool entered_ = false;
};

/* What assertInitialDestinations collected for the resends. More new
 * destinations than the arrays hold send the resends to every
 * destination instead. */
struct NewDestinations {
    // Two lists because the writer's resend takes multicast and unicast destinations separately;
    // each holds kMaxSplit entries with its own count.
    ORXNetioLocator multicast[kMaxSplit];
    ORXNetioLocator unicast[kMaxSplit];
    int32_t multicastCount = 0;
    int32_t unicastCount = 0;
    int32_t any = 0;
    int32_t overflow = 0;
};

// Sorts one new destination into its list. When that list is full only overflow is set, and the
// locator itself is not kept. With 70 new unicast and 3 new multicast peers, 64 unicast ones are
// stored, the 65th sets overflow, and the caller then resends to every destination, which covers
// the six that did not fit.
void noteNewDestination(NewDestinations &out, const ORXNetioLocator &locator)
{
    out.any = 1;
    const int32_t multicast = PRESParticipant_isMulticastLocatorAddress(&locator);
    int32_t &count = multicast ? out.multicastCount : out.unicastCount;
    ORXNetioLocator *list = multicast ? out.multicast : out.unicast;
    if (count < kMaxSplit) {
        list[count++] = locator;
    } else {
        out.overflow = 1;
    }
}

/* One initial peer into the list (and its name into the tracker). */
int32_t assertOneInitialPeer(DISCSimpleParticipantDiscoveryBasePlugin *base, const ORXNetioLocator &locator,
                             NewDestinations &out, const char *method, VRAKWorker *worker)
{
    // These counts go into the list entry together with the peer. With fullParticipantData the
    // lookup is skipped by the short circuit and both stay 0.
    int32_t configured = 0, bootstrapOnly = 0;
    if (!base->property.fullParticipantData && !DISCSimpleParticipantDiscoveryBasePlugin_getLocatorRefCount(
                                                   base->participant, &configured, &bootstrapOnly, &locator, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "discovery locator count");
        return 0;
    }
    int32_t changed = 0, hostNameAdded = 0;
    // The two out flags drive different steps: changed decides whether the peer is noted for the
    // resend, hostNameAdded whether its name goes to the DNS tracker.
    if (!ORXNetioDestinationList_assertI(&base->destinationList, &changed, &hostNameAdded, &locator, 1, configured,
                                         bootstrapOnly, ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER, 0, worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "destination");
        return 0;
    }
    // Noted before the tracker step, so that a peer already in the list still reaches the writer
    // when registering its name fails.
    if (changed) noteNewDestination(out, locator);
    // Without a tracker the name is simply left in the destination list; sdpFeedTracker picks it
    // up from there when a tracker is started later.
    if (hostNameAdded && locator.hostname != nullptr && base->dnsTracker != nullptr &&
        !ORXNetioDnsTracker_assertDestination(base->dnsTracker, &locator, worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "hostname to DNS tracker");
        return 0;
    }
    return 1;
}

// Brings the announcement writer in line with the destination list. Both callers hold the writer
// group's area and call it after changing the list.
int32_t updateWriter(DISCSimpleParticipantDiscoveryBasePlugin *base, const char *method, VRAKWorker *worker)
{
    if (PRESParticipantAnnouncementChannel_updateAnonWriterProperty(base->announcementChannel, worker)) return 1;
    SDP_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_SDP_SET_WRITER_PROPERTY_ERROR);
    return 0;
}

/* A tracker made for a finite period set later: fed with the names
 * already listed, then given the period. Null after a failure, with the
 * tracker deleted again. */
ORXNetioDnsTracker *startTracker(DISCSimpleParticipantDiscoveryBasePlugin *base, const ORXNtpTime *period,
                                 const char *method, VRAKWorker *worker)
{
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    // Created with an infinite period, so the listed names are in place before the real period is
    // set. The tracker is not yet stored in base, which is why it is passed to sdpFeedTracker
    // explicitly.
    ORXNetioDnsTracker *tracker = zeph::disc::detail::sdpNewDnsTracker(base, &infinite);
    if (tracker == nullptr) {
        SDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_CREATION_FAILURE_s, "DNS Tracker");
        return nullptr;
    }
    // The short circuit leaves the period unset when feeding failed, so a tracker that lacks some
    // names is not started on it.
    if (!zeph::disc::detail::sdpFeedTracker(base, tracker, method, worker) ||
        !ORXNetioDnsTracker_setProperty(tracker, period, worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "set DNS tracker period");
        // Nothing else refers to the tracker yet, so it is deleted here; the caller gets either a
        // complete tracker to own or null.
        ORXNetioDnsTracker_delete(tracker);
        return nullptr;
    }
    return tracker;
}

} // namespace

/* ---- Shared steps -------------------------------------------------------------------- */

ORXNetioDnsTracker *zeph::disc::detail::sdpNewDnsTracker(DISCSimpleParticipantDiscoveryBasePlugin *base,
                                                         const ORXNtpTime *period)
{
    char name[DISC_SIMPLE_PARTICIPANT_DISCOVERY_DNS_THREAD_NAME_SIZE];
    (void)DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerThreadName(base, name);
    // Set on each creation, before the listener's address is handed to the new tracker.
    base->dnsTrackerListener.onHostnameUpdated = onHostnameUpdated;
    unsigned char data[ORX_NETIO_DNS_TRACKER_LISTENER_DATA_SIZE];
    memset(data, 0, sizeof(data));
    // Copies the pointer itself, not the channel. The announcement channel must therefore exist
    // before a tracker is made; one stored in base afterwards would not reach this data.
    memcpy(data, &base->announcementChannel, sizeof(base->announcementChannel));
    // The tracker is given the same exclusive area that WriterGroupArea enters around changes to
    // the destination list.
    return ORXNetioDnsTracker_new(base->facade->configurator, name, period, &base->dnsTrackerListener, data,
                                  base->writerGroupEa, base->facade->workerFactory);
}

int32_t zeph::disc::detail::sdpResend(DISCSimpleParticipantDiscoveryBasePlugin *base, const ORXNetioLocator *multicast,
                                      int32_t multicastCount, const ORXNetioLocator *unicast, int32_t unicastCount,
                                      int32_t count, VRAKWorker *worker)
{
    PRESParticipantChannelWriter *writer =
        base->announcementChannel != nullptr ? base->announcementChannel->channel.nonSecureWriter : nullptr;
    // Resends go out through the non-secure announcement writer; without a channel or writer the
    // result is 0, which assertInitialDestinations logs as a failed resend.
    if (writer == nullptr || writer->writer == nullptr) return 0;
    const PRESPsWriterResendLocators m = {multicastCount, multicast};
    const PRESPsWriterResendLocators u = {unicastCount, unicast};
    // Only two null lists mean every destination. A list that is present but empty is passed on
    // with count 0: three new unicast peers give m = {0, multicast} and u = {3, unicast}, so the
    // resend stays limited to those three.
    const bool all = multicast == nullptr && unicast == nullptr;
    return PRESPsWriter_resend(writer->writer, nullptr, &base->property.minResendDelay, &base->property.maxResendDelay,
                               count, all ? nullptr : &m, all ? nullptr : &u, 0, worker);
}

namespace {

/* Whether the answer may go to an announced unicast locator: a kind that
 * an installed transport has, a port a transport can take, an address
 * that is set and, for the IP kinds, not a multicast (nor for UDPv4 a
 * broadcast or reserved) one. */
bool usableAnswerLocator(DISCSimpleParticipantDiscoveryBasePlugin *base, const ORXNetioLocator &l, VRAKWorker *worker)
{
    // The port field is wider than a real port, so values above 65535 have to be refused
    // explicitly.
    if (l.kind <= 0 || l.port == 0 || l.port > 65535u) return false;
    bool addressSet = false;
    for (uint8_t octet : l.address) addressSet = addressSet || octet != 0;
    if (!addressSet) return false;
    if (l.kind == ZEPH_TRANSPORT_CLASSID_UDPv4) {
        // An IPv4 address occupies the last four bytes of the array; anything set before them is
        // not a well-formed UDPv4 locator.
        for (int i = 0; i < 12; ++i) {
            if (l.address[i] != 0) return false;
        }
        if (l.address[12] >= 224) return false;
    }
    if (l.kind == ZEPH_TRANSPORT_CLASSID_UDPv6 && l.address[0] == 0xFF) return false;
    // Asked last, so the configurator is consulted only for locators that passed the plain value
    // tests.
    return ORXNetioConfigurator_getTransportPluginByClass(base->facade->configurator, l.kind, worker) != nullptr;
}

// Compares kind, port and the whole address. Locators that differ only in other fields count as
// the same, and the one announced first is kept.
bool alreadyChosen(const ORXNetioLocator *chosen, int32_t count, const ORXNetioLocator &l)
{
    for (int32_t i = 0; i < count; ++i) {
        if (chosen[i].kind == l.kind && chosen[i].port == l.port &&
            memcmp(chosen[i].address, l.address, sizeof(l.address)) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int32_t
zeph::disc::detail::sdpAnswerLocators(DISCSimpleParticipantDiscoveryBasePlugin *base,
                                      const PRESParticipantParameter *remote,
                                      ORXNetioLocator (&out)[DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX],
                                      const char *method, VRAKWorker *worker)
{
    // With unknown peers not accepted, a participant that matches nothing in the destination list
    // gets no answer at all. This 0 is returned before the log message below, which concerns
    // single locators only.
    if (!base->acceptUnknownPeers &&
        !PRESParticipantParameter_containsDestinationInList(remote, &base->destinationList, worker)) {
        return 0;
    }
    const DISCParticipantUnicastLocatorList &announced = remote->metatrafficUnicastLocators;
    // The count comes with the remote announcement, so it is limited to the capacity of the array
    // before it is cast and used as the loop bound.
    const int32_t listed = announced.count > DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX
                               ? DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX
                               : (int32_t)announced.count;
    int32_t chosen = 0;
    // Keeps the order of the announcement: when there are more usable locators than out can hold,
    // the first ones win.
    for (int32_t i = 0; i < listed && chosen < DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX; ++i) {
        const ORXNetioLocator &l = announced.locators[i];
        if (!usableAnswerLocator(base, l, worker) || alreadyChosen(out, chosen, l)) continue;
        out[chosen] = l;
        out[chosen].hostname = nullptr; /* a copy; the announcement keeps its own */
        // The answer is to be sent to this locator, so a disabled mark in the announced entry is
        // not carried over.
        out[chosen].disabled = 0;
        ++chosen;
    }
    // Reports the difference as one number. With four listed, one of them a repeat and one with
    // port 0, two are chosen and the message says 2 of 4. Entries beyond the array capacity are
    // not in listed and so not counted.
    if (chosen < listed) {
        SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, method, ORX_LOG_IGNORE_TEMPLATE,
                      "%d of %d announced metatraffic unicast locators for the answer (unusable, repeated or past "
                      "%d).",
                      listed - chosen, listed, DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX);
    }
    return chosen;
}

int32_t zeph::disc::detail::sdpFeedTracker(DISCSimpleParticipantDiscoveryBasePlugin *base, ORXNetioDnsTracker *tracker,
                                           const char *method, VRAKWorker *worker)
{
    ORXNetioDestinationListNode *head = nullptr;
    // Once this succeeds the iteration must be ended on every path, which is why the loop below
    // breaks on an error instead of returning.
    if (!ORXNetioDestinationList_startIteration(&base->destinationList, &head, 1, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILURE_TEMPLATE, "Start iteration over destination list");
        return 0;
    }
    int32_t ok = 1;
    for (VRAKInlineListNode *n = head != nullptr ? &head->node : nullptr; n != nullptr; n = n->next) {
        // The cast from the list node back to its destination node relies on node being the first
        // member of ORXNetioDestinationListNode.
        const auto *node = reinterpret_cast<const ORXNetioDestinationListNode *>(n);
        if (node->locator.hostname != nullptr &&
            !ORXNetioDnsTracker_assertDestination(tracker, &node->locator, worker)) {
            SDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "hostname to DNS tracker");
            ok = 0;
            break;
        }
    }
    // A failure to end the iteration gives 0 even when every name was added; startTracker then
    // deletes the tracker.
    if (!ORXNetioDestinationList_endIteration(&base->destinationList, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILURE_TEMPLATE, "End iteration over destination list");
        return 0;
    }
    return ok;
}

/* ---- DNS tracker ------------------------------------------------------------------------ */

int32_t DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerThreadName(
    const struct DISCSimpleParticipantDiscoveryBasePlugin *base, char *buffer) noexcept
{
    /* "<5 characters of the participant>qCoDNS": the participant part the
     * facade's other threads use, then the tracker's tag. */
    memset(buffer, 0, DISC_SIMPLE_PARTICIPANT_DISCOVERY_DNS_THREAD_NAME_SIZE);
    // Declared outside the if because participantPart may point into it until the name has been
    // built.
    COMMENDActiveFacadeProperty property;
    const char *participantPart = "";
    // When the property cannot be read the name is still built, with an empty participant part,
    // rather than failing.
    if (COMMENDActiveFacade_getProperty(reinterpret_cast<const COMMENDActiveFacade *>(base->facade), &property)) {
        participantPart = property.threadNameText;
    }
    return ORXOsapiThread_createParticipantThreadName(buffer, "qCo", participantPart, -1, "DNS");
}

int32_t
DISCSimpleParticipantDiscoveryBasePlugin_setDnsTrackerPeriod(struct DISCSimpleParticipantDiscoveryBasePlugin *base,
                                                             const struct ORXNtpTime *period,
                                                             struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePlugin_setDnsTrackerPeriod";
    // Null and any period of 0xFFFFFFFF seconds or more mean "no tracking": a period of 30 seconds
    // goes on below, while an infinite one deletes the tracker and succeeds even if there was
    // none.
    if (period == nullptr || period->sec >= (int64_t)0xFFFFFFFF) {
        if (base->dnsTracker != nullptr) ORXNetioDnsTracker_delete(base->dnsTracker);
        // The other functions take a null pointer as "no tracker", so it must not keep the deleted
        // address.
        base->dnsTracker = nullptr;
        ORXNtpTime_setInfinite(&base->property.dnsTrackerPeriod);
        return 1;
    }
    if (base->dnsTracker != nullptr) {
        if (!ORXNetioDnsTracker_setProperty(base->dnsTracker, period, worker)) {
            SDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "set DNS tracker period");
            return 0; /* the running tracker keeps its old period */
        }
    } else {
        // No tracker exists yet, so names asserted earlier are known only to the destination list;
        // startTracker feeds them in before setting the period.
        base->dnsTracker = startTracker(base, period, method, worker);
        if (base->dnsTracker == nullptr) {
            // Keeps the stored period consistent with the null tracker: without one the period is
            // infinite.
            ORXNtpTime_setInfinite(&base->property.dnsTrackerPeriod);
            return 0;
        }
    }
    // Stored only after the tracker has accepted it, so after a refused change the property still
    // shows the period in force.
    base->property.dnsTrackerPeriod = *period;
    return 1;
}

int32_t
DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerPeriod(struct DISCSimpleParticipantDiscoveryBasePlugin *base,
                                                             struct ORXNtpTime *period,
                                                             struct VRAKWorker *worker) noexcept
{
    // The absence of a tracker reads as an infinite period, the counterpart of
    // setDnsTrackerPeriod, which deletes the tracker for that value.
    if (base->dnsTracker == nullptr) {
        ORXNtpTime_setInfinite(period);
        return 1;
    }
    if (!ORXNetioDnsTracker_getProperty(base->dnsTracker, period, worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, "DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerPeriod",
                ORX_LOG_GET_FAILURE_s, "tracker property");
        return 0;
    }
    return 1;
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_shutdown(struct DISCSimpleParticipantDiscoveryBasePlugin *base,
                                                          struct VRAKWorker *worker) noexcept
{
    // Shutdown sets the period to infinite but does not delete the tracker; base->dnsTracker stays
    // set and still has to be deleted afterwards.
    if (base->dnsTracker == nullptr) return 1;
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    return ORXNetioDnsTracker_setProperty(base->dnsTracker, &infinite, worker);
}

/* ---- Destinations ------------------------------------------------------------------------ */

int32_t DISCSimpleParticipantDiscoveryBasePlugin_assertInitialDestinations(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct ORXNetioLocator *locators, int32_t count,
    struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePlugin_assertInitialDestinations";
    // Declared outside the block because the resend needs it after the writer group's area has
    // been left.
    NewDestinations added;
    {
        WriterGroupArea area(base, method, worker);
        if (!area.entered()) return 0;
        int32_t ok = 1;
        // Stops at the first peer that fails; peers asserted before it stay in the list and are
        // not rolled back.
        for (int32_t i = 0; i < count && ok; ++i) ok = assertOneInitialPeer(base, locators[i], added, method, worker);
        /* The writer gets what was added, also before a failing peer. */
        if (added.any && !updateWriter(base, method, worker)) ok = 0;
        // leave() stands first in the condition so that the area is left explicitly, and a failure
        // to do so noticed, even when ok is already 0.
        if (!area.leave() || !ok) return 0;
    }
    // Peers that were all listed already need no announcement, and before the plug-in is enabled
    // none is sent; both are successes.
    if (!added.any || !base->enabled) return 1;
    const MIGRtpsGuid &g = base->announcementChannel->channel.guid;
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, method, ORX_LOG_SENDING_TEMPLATE,
                  "%d participant announcements to newly asserted destination from 0x%08X,0x%08X,0x%08X:0x%08X",
                  base->property.newDestinationAnnouncements, g.hostId, g.appId, g.instanceId, g.objectId);
    // Runs without the writer group's area. On overflow the lists are incomplete, so null lists
    // are passed and every destination gets the announcements, old ones included.
    const int32_t sent =
        added.overflow
            ? zeph::disc::detail::sdpResend(base, nullptr, 0, nullptr, 0, base->property.newDestinationAnnouncements,
                                            worker)
            : zeph::disc::detail::sdpResend(base, added.multicast, added.multicastCount, added.unicast,
                                            added.unicastCount, base->property.newDestinationAnnouncements, worker);
    if (!sent) {
        SDP_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_SDP_RESEND_ERROR);
        // Only the announcements failed: the new destinations stay in the list and the writer has
        // them, although the result is 0.
        return 0;
    }
    return 1;
}

int32_t
DISCSimpleParticipantDiscoveryBasePlugin_removeDestinations(struct DISCSimpleParticipantDiscoveryBasePlugin *base,
                                                            const struct ORXNetioLocator *locators, int32_t count,
                                                            struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePlugin_removeDestinations";
    WriterGroupArea area(base, method, worker);
    if (!area.entered()) return 0;
    int32_t ok = 1;
    // Unlike the assertion, a failure does not end the loop: the remaining locators are still
    // worked through, and ok remembers that something went wrong.
    for (int32_t i = 0; i < count; ++i) {
        int32_t removed = 0, hostNameRemoved = 0;
        if (!ORXNetioDestinationList_removeName(&base->destinationList, &removed, &hostNameRemoved, &locators[i], 1, 0,
                                                worker)) {
            SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "hostname");
            ok = 0;
            continue;
        }
        // The tracker is asked to drop a name only when the list reports that it was removed,
        // which keeps the two in step.
        if (hostNameRemoved && locators[i].hostname != nullptr && base->dnsTracker != nullptr &&
            !ORXNetioDnsTracker_removeDestination(base->dnsTracker, &locators[i], worker)) {
            SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "hostname");
            ok = 0;
        }
    }
    int32_t changed = 0;
    // One call for all locators, made even when a name could not be removed above, so a name
    // failure does not keep the addresses in use.
    if (!ORXNetioDestinationList_removeOrDisable(&base->destinationList, &changed, locators, count, 0, 1, 0, worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_DESTINATION_LIST_REMOVE_ERROR_s, "destination");
        ok = 0;
    }
    // Done whatever changed says, and after partial failures too, so that the writer follows
    // whatever the list now holds.
    if (!updateWriter(base, method, worker)) ok = 0;
    // leave() is evaluated first for the same reason as in the assertion: the guard would leave
    // the area anyway, but could not turn a failure into the result.
    return area.leave() && ok;
}

uint32_t DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementChannelDestinationsCount(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, int32_t onlyEnabled, struct VRAKWorker *worker) noexcept
{
    const char *const method =
        "DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementChannelDestinationsCount";
    ORXNetioDestinationListNode *head = nullptr;
    // From here on the list is locked, so the loop has no early return and the iteration is ended
    // below.
    if (!ORXNetioDestinationList_startIteration(&base->destinationList, &head, 0, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "destinations list");
        return 0xFFFFFFFFu;
    }
    uint32_t total = 0;
    for (VRAKInlineListNode *n = head != nullptr ? &head->node : nullptr; n != nullptr; n = n->next) {
        const auto *node = reinterpret_cast<const ORXNetioDestinationListNode *>(n);
        // Counting stops at 0x7FFFFFFF, so a real total can never be mistaken for the failure
        // value 0xFFFFFFFF. With five destinations, two of them disabled, the result is 3 when
        // onlyEnabled is set and 5 otherwise.
        if ((onlyEnabled && node->locator.disabled) || total == 0x7FFFFFFFu) continue;
        ++total;
    }
    if (!ORXNetioDestinationList_endIteration(&base->destinationList, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "destinations list");
        // The finished count is discarded when the list cannot be unlocked, so callers must test
        // for this value before using the result as a number.
        return 0xFFFFFFFFu;
    }
    return total;
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_getLocatorRefCount(void *participant,
                                                                    int32_t *remoteParticipantRefCountOut,
                                                                    int32_t *extraRefCountOut,
                                                                    const struct ORXNetioLocator *locator,
                                                                    struct VRAKWorker *worker) noexcept
{
    *remoteParticipantRefCountOut = 0;
    *extraRefCountOut = 0;
    // The called function adds to the counters, so they have to be zeroed first, as done above.
    // Records with a received configuration go into the first counter, the others into the second;
    // a participant that is not enabled leaves both 0 and succeeds. The cast is unchecked:
    // participant must really point to a PRESParticipant.
    if (PRESParticipant_getDiscoveryLocatorRemoteParticipantRefCount(static_cast<PRESParticipant *>(participant),
                                                                     remoteParticipantRefCountOut, extraRefCountOut,
                                                                     locator, worker)) {
        return 1;
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, "DISCSimpleParticipantDiscoveryBasePlugin_getLocatorRefCount",
                  ORX_LOG_FAILED_TO_GET_TEMPLATE, "discovery locator count");
    return 0;
}
