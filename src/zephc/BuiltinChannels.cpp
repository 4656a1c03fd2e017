/* The participant's service request channel and locator ping channel
 * (ParticipantOptions::serviceRequestChannel, LocatorReachabilityOptions).
 *
 * Records (the Runtime's): serviceRequests, the builtin writer and reader
 * of "PRESServiceRequest", whose reader hands every request to the
 * service's dispatch through the library's forwarder (builtinForwarder);
 * locatorPing, whose reports go out on that writer. Both use the
 * participant's exclusive area as their writer group's area (the ping
 * channel's lock): the assertion and removal of remote participants call
 * into the ping channel inside that area, so the channel's own lock is
 * that very area rather than one more level.
 *
 * Lifecycle (Runtime::start and stop drive it):
 *     startBuiltinChannels     after the service, before discovery
 *                              announces the participant (the channels'
 *                              vendor bits go out with its first data):
 *                              service request channel new + enable, then
 *                              the ping channel new + enable
 *     stopBuiltinChannels      first at stop: ping channel shut down (it
 *                              stops being the participant's), service
 *                              request channel shut down and freed
 *     deleteLocatorPingChannel after the participant: its events, posted
 *                              on the facade's generator, may fire (and do
 *                              nothing) until the facade has stopped
 * Any step that fails leaves what it made to stop, which undoes a
 * half-made start. */
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/participant/Participant.h"
#include "pres/serviceRequest/ServiceRequestChannel.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

namespace zephc {
bool Runtime::startBuiltinChannels()
{
    if (!options.serviceRequestChannel) return true;
    serviceRequests = PRESServiceRequestChannel_newWithWriterInstances(
        participant, participantEa, PRES_SERVICE_REQUEST_CHANNEL_EXCHANGE_WRITER_INSTANCES, mainWorker);
    if (serviceRequests != nullptr) {
        const PRESServiceRequestSideHandler remoteAdministration{onRemoteAdministrationSample, this};
        PRESServiceRequestChannel_setSideHandler(serviceRequests, &remoteAdministration);
    }
    if (serviceRequests == nullptr || PRESServiceRequestChannel_enable(serviceRequests, mainWorker) != 1) return false;
    /* Reports of a secure participant would go out on the secure service
     * request writer, which the channel does not make. */
    if (securityWanted()) return true;
    const LocatorReachabilityOptions &reach = options.locatorReachability;
    PRESLocatorPingChannelProperty property{};
    property.pingPeriod = detail::durationOf(reach.pingPeriodMilliseconds);
    property.checkPeriod = detail::durationOf(reach.checkPeriodMilliseconds);
    locatorPing = PRESLocatorPingChannel_new(participant, participant->facade, participantEa, &property, mainWorker);
    return locatorPing != nullptr && PRESLocatorPingChannel_enable(locatorPing, mainWorker) == 1;
}

void Runtime::stopBuiltinChannels()
{
    if (locatorPing != nullptr) (void)PRESLocatorPingChannel_shutdown(locatorPing, mainWorker);
    PRESServiceRequestChannel_delete(serviceRequests, mainWorker);
    serviceRequests = nullptr;
}

void Runtime::deleteLocatorPingChannel()
{
    PRESLocatorPingChannel_delete(locatorPing);
    locatorPing = nullptr;
}

} // namespace zephc
