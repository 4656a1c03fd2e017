/* Internal helpers of the simple participant discovery base plug-in,
 * shared by its source files only. */
#ifndef disc_simple_discovery_plugin_SimpleParticipantDiscoveryBasePlugin_impl_h
#define disc_simple_discovery_plugin_SimpleParticipantDiscoveryBasePlugin_impl_h

#include "disc/DiscLog.h"
#include "disc/DiscoveryLogCategory.h"
#include "disc/simple_discovery_plugin/SdpLogTemplates.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin.h"
#include "log/common/LogTemplates.h"

#define SDP_LOG(LEVEL, METHOD, TMPL, ...) DISCLog_msg((LEVEL), DISC_SUBMODULE_MASK_SDP, (METHOD), (TMPL), ##__VA_ARGS__)
#define SDP_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                \
    DISCLog_paramMsg((LEVEL), DISC_SUBMODULE_MASK_SDP, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
/* The same for a refused announcement of a peer: rate limited. */
#define SDP_INPUT_LOG(LEVEL, METHOD, TMPL, ...)                                                                        \
    DISCLog_malformedMsg((LEVEL), DISC_SUBMODULE_MASK_SDP, (METHOD), (TMPL), ##__VA_ARGS__)

namespace zeph::disc::detail {

using SdpDiscoveryCategory = ::zeph::disc::detail::DiscoveryLogCategory;

/* The base of a listener record's plug-in (whose first field is it). */
inline DISCSimpleParticipantDiscoveryBasePlugin *sdpBaseOf(const DISCParticipantDiscoveryPluginPDFListener *listener)
{
    return *static_cast<DISCSimpleParticipantDiscoveryBasePlugin **>(listener->pluginObject);
}

/* A tracker for base with period (no listener call before an address
 * changes); null (logged by the tracker) on failure. */
ORXNetioDnsTracker *sdpNewDnsTracker(DISCSimpleParticipantDiscoveryBasePlugin *base, const ORXNtpTime *period);

/* Adds every destination of the list that has a host name to tracker
 * (the initial peers given before it ran). */
int32_t sdpFeedTracker(DISCSimpleParticipantDiscoveryBasePlugin *base, ORXNetioDnsTracker *tracker, const char *method,
                       VRAKWorker *worker);

/* Asks the announcement writer for count resends to the locators (both
 * null: every destination), spaced by the property's delays. */
int32_t sdpResend(DISCSimpleParticipantDiscoveryBasePlugin *base, const ORXNetioLocator *multicast,
                  int32_t multicastCount, const ORXNetioLocator *unicast, int32_t unicastCount, int32_t count,
                  VRAKWorker *worker);

/* The locators an accepted remote participant is answered at: the first
 * DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX usable ones of its
 * metatraffic unicast locators (copied to out without host name). 0 when
 * it is not accepted (unknown peers refused and none of its locators a
 * destination) or announces none that can be used. */
int32_t sdpAnswerLocators(DISCSimpleParticipantDiscoveryBasePlugin *base, const PRESParticipantParameter *remote,
                          ORXNetioLocator (&out)[DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX],
                          const char *method, VRAKWorker *worker);

/* The announced participant of data (taken from a reader, not yet
 * asserted) brought within property's bounds: its lease clamped to
 * [remoteLeaseDurationMin, remoteLeaseDurationMax], its locator lists cut
 * to remoteLocatorListMaxLength; each change logged under method, rate
 * limited. A null data or record changes nothing. */
void sdpBoundAnnouncedParticipant(const DISCSimpleParticipantDiscoveryBasePluginProperty &property,
                                  DISCBuiltinTopicParticipantData *data, const char *method, VRAKWorker *worker);

} // namespace zeph::disc::detail

#endif /* disc_simple_discovery_plugin_SimpleParticipantDiscoveryBasePlugin_impl_h */
