/* Simple participant discovery 2: RTPS peers and their periodic
 * announcement, and the plug-in's deletion, which depends on that event.
 *
 * rtpsPeerList and rtpsPeerPool change only inside the base's
 * writerGroupEa: DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer adds
 * under it, and the event copies the list under it and resends from the
 * copy outside it (the resend enters the writer's own areas and moves the
 * nodes of the list it is given while it sends).
 *
 * The event's life, as the owner's hold of `takes` (SdpEventTakes.h):
 *   assertRTPSPeer posts it (POSTED) when the first locator enters the
 *   list; each firing resends and re-arms while `enabled` is set (a failed
 *   resend is logged and the event stays armed); the first firing after
 *   `enabled` was cleared ends it (POSTED cleared).
 * The reader listeners post each take of received samples to the same
 * event thread (SimpleParticipantDiscoveryPlugin2Readers.cpp) through
 * `takes`, where each pending take holds the record too.
 * The generator cannot cancel an event, so delete does not free a record
 * while an event is posted or a take pending: it sets DELETED and leaves
 * the freeing to the last of them to end (the RTPS peer event ends at its
 * next firing; a take after delete takes nothing). A record whose event
 * is not posted is freed at once. The participant's deletion clears
 * `enabled` first, so that next firing comes at most one
 * configChannelPeriod later. Should the facade's generator be destroyed
 * before it fires, the record (and the base reference it holds) is never
 * freed: a bounded loss, never a use after free.
 */
#include <cstring>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2_impl.h"
#include "log/common/LogTemplates.h"
#include "netio/common/LocatorInlineList.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/psService/localEndpoint/PsWriterResendSend.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::disc::detail;

namespace {

using Spdp2 = DISCSimpleParticipantDiscoveryPlugin2;

const char *const ASSERT_METHOD = "DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer";
const char *const EVENT_METHOD = "DISCSimpleParticipantDiscoveryPlugin2_onSendRtpsPeerAnnouncementEvent";

/* Transport class, address and port; neither host name nor encapsulations. */
const ORXNetioLocatorCompareOptions RTPS_PEER_COMPARE = {0, 0, 1, 1};

bool isListed(const VRAKInlineList &list, const ORXNetioLocator &locator) noexcept
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        const auto *node = reinterpret_cast<const ORXNetioLocatorInlineNode *>(n);
        if (ORXNetioLocator_compareWithCompareOptions(&node->locator, &locator, &RTPS_PEER_COMPARE) == 0) return true;
    }
    return false;
}

/* now + configChannelPeriod on the participant's clock; false without one. */
bool nextTime(const Spdp2 &plugin, ORXNtpTime *next, const ORXNtpTime *now) noexcept
{
    ORXNtpTime current;
    if (now != nullptr) {
        current = *now;
    } else {
        COMMENDFacade *facade = plugin.base->participant->facade;
        if (facade == nullptr || facade->participantClock == nullptr ||
            !ORXClock_getTime(facade->participantClock, &current)) {
            return false;
        }
    }
    ORXNtpTime_add(next, &current, &plugin.base->property.configChannelPeriod);
    return true;
}

/* Posts the periodic event; the cookie names the plug-in. */
bool postEvent(Spdp2 *plugin) noexcept
{
    COMMENDFacade *facade = plugin->base->participant->facade;
    ORXNtpTime time;
    if (facade == nullptr || facade->eventGenerator == nullptr || !nextTime(*plugin, &time, nullptr)) return false;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    const ORXNtpTime zero = {0, 0};
    sdpTakesBeginOwnerHold(&plugin->takes);
    if (ORXEventGenerator_postEvent(facade->eventGenerator, &time, &zero, &plugin->rtpsPeerAnnouncementEventListener,
                                    &cookie, 0, nullptr) == 1) {
        return true;
    }
    sdpTakesEndOwnerHold(&plugin->takes);
    return false;
}

/* Called inside writerGroupEa. False when a locator could not be added
 * or the event not be posted (logged). */
bool addPeers(Spdp2 *plugin, const ORXNetioLocator *locators, int32_t count) noexcept
{
    const bool wasEmpty = VRAKInlineList_getSize(&plugin->rtpsPeerList) == 0;
    for (int32_t i = 0; i < count; ++i) {
        if (isListed(plugin->rtpsPeerList, locators[i])) continue;
        if (ORXNetioLocatorInlineList_addToFrontEA(&plugin->rtpsPeerList, plugin->rtpsPeerPool, &locators[i]) ==
            nullptr) {
            SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                          "RTPS peer destination");
            return false;
        }
    }
    if (!wasEmpty || VRAKInlineList_getSize(&plugin->rtpsPeerList) == 0) return true;
    if (!postEvent(plugin)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                      "rtpsPeerAnnouncementEventListener");
        return false;
    }
    return true;
}

/* Copies the peer list into copy (nodes from the same pool) inside
 * writerGroupEa, or gives the copy's nodes back; false when the area
 * cannot be had or a node not be made. */
bool copyPeers(Spdp2 *plugin, VRAKInlineList *copy, VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *ea = plugin->base->writerGroupEa;
    int32_t reason = 0;
    if (!VRAKWorker_enterExclusiveAreaWithTimeout(worker, &reason, ea, nullptr)) return false;
    bool ok = true;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&plugin->rtpsPeerList); ok && n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const auto *node = reinterpret_cast<const ORXNetioLocatorInlineNode *>(n);
        ok = ORXNetioLocatorInlineList_addNodeToBackEA(copy, plugin->rtpsPeerPool, &node->locator) != nullptr;
    }
    (void)VRAKWorker_leaveExclusiveArea(worker, &reason, ea);
    return ok;
}

void releasePeers(Spdp2 *plugin, VRAKInlineList *copy, VRAKWorker *worker) noexcept
{
    VRAKExclusiveArea *ea = plugin->base->writerGroupEa;
    int32_t reason = 0;
    if (!VRAKWorker_enterExclusiveAreaWithTimeout(worker, &reason, ea, nullptr)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, EVENT_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "writerGroupEA");
        return; /* the nodes stay with the pool, which delete frees whole */
    }
    ORXNetioLocatorInlineList_finalizeEA(copy, plugin->rtpsPeerPool);
    (void)VRAKWorker_leaveExclusiveArea(worker, &reason, ea);
}

bool resendToPeers(Spdp2 *plugin, VRAKWorker *worker) noexcept
{
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugin->base;
    const PRESParticipantServiceOperations *ops = base->participant->serviceOperations;
    PRESPsService *service = ops != nullptr ? static_cast<PRESPsService *>(ops->service) : nullptr;
    if (service == nullptr || base->announcementChannel == nullptr ||
        base->announcementChannel->channel.nonSecureWriter == nullptr) {
        return false;
    }
    VRAKInlineList copy;
    VRAKInlineList_init(&copy);
    bool ok = copyPeers(plugin, &copy, worker);
    if (ok) {
        ok = PRESPsService_writerResendToDestinations(
                 service, PRESParticipantChannel_getNonSecureWriterWR(&base->announcementChannel->channel), &copy,
                 worker) != 0;
    }
    releasePeers(plugin, &copy, worker);
    return ok;
}

/* Ends the event: the record is freed here when delete ran meanwhile
 * and no take is pending. */
int32_t endEvent(Spdp2 *plugin) noexcept
{
    sdpTakesEndOwnerHold(&plugin->takes);
    return 0;
}

} // namespace

int32_t DISCSimpleParticipantDiscoveryPlugin2_assertRTPSPeer(struct DISCSimpleParticipantDiscoveryPlugin2 *plugin,
                                                             const struct ORXNetioLocator *locators, int32_t count,
                                                             struct VRAKWorker *worker) noexcept
{
    if (plugin->rtpsPeerPool == nullptr) return 1;
    VRAKExclusiveArea *ea = plugin->base->writerGroupEa;
    int32_t reason = 0;
    if (!VRAKWorker_enterExclusiveAreaWithTimeout(worker, &reason, ea, nullptr)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "writerGroupEA");
        return 0;
    }
    const bool ok = addPeers(plugin, locators, count);
    if (!VRAKWorker_leaveExclusiveArea(worker, &reason, ea)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ASSERT_METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "writer group EA");
    }
    return ok ? 1 : 0;
}

int32_t DISCSimpleParticipantDiscoveryPlugin2_onSendRtpsPeerAnnouncementEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *,
    const struct ORXNtpTime *now, const struct ORXNtpTime *, const struct ORXNtpTime *, const struct ORXEventCookie *,
    struct VRAKWorker *worker) noexcept
{
    Spdp2 *plugin =
        spdp2From<Spdp2>(const_cast<ORXEventListener *>(listener), offsetof(Spdp2, rtpsPeerAnnouncementEventListener));
    if (sdpTakesIsDeleted(&plugin->takes) || !spdp2IsEnabled(plugin)) {
        return endEvent(plugin);
    }
    if (!resendToPeers(plugin, worker)) {
        /* One lost resend must not end the announcements: log, re-arm. */
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, EVENT_METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                      "RTPS peer announcements");
    }
    if (!nextTime(*plugin, newTime, now)) return endEvent(plugin);
    return 1;
}

void DISCSimpleParticipantDiscoveryPlugin2_delete(struct DISCSimpleParticipantDiscoveryPlugin2 *plugin) noexcept
{
    if (plugin == nullptr) return;
    /* A posted event frees the record when it next fires. */
    if (sdpTakesDelete(&plugin->takes)) spdp2Free(plugin);
}
