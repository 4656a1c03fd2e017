/* What the simple endpoint discovery plug-in's files share: its log
 * shorthand and the steps one file runs on behalf of another. */
#ifndef disc_simple_discovery_plugin_SimpleEndpointDiscoveryPlugin_impl_h
#define disc_simple_discovery_plugin_SimpleEndpointDiscoveryPlugin_impl_h

#include <stdint.h>

#include "disc/DiscLog.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin.h"

/* Every message of the plug-in goes through the discovery module's SDP
 * submodule. */
#define SEDP_LOG(LEVEL, METHOD, TMPL, ...)                                                                             \
    DISCLog_msg((LEVEL), DISC_SUBMODULE_MASK_SDP, (METHOD), (TMPL), ##__VA_ARGS__)
#define SEDP_LOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                               \
    DISCLog_paramMsg((LEVEL), DISC_SUBMODULE_MASK_SDP, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
/* The same for a refused announcement of a peer: rate limited. */
#define SEDP_INPUT_LOG(LEVEL, METHOD, TMPL, ...)                                                                       \
    DISCLog_malformedMsg((LEVEL), DISC_SUBMODULE_MASK_SDP, (METHOD), (TMPL), ##__VA_ARGS__)

struct PRESPsService;

namespace zeph::disc::detail {

/* The record a listener slot belongs to. */
inline DISCSimpleEndpointDiscoveryPlugin *sedpOf(const DISCEndpointDiscoveryPluginPDFListener *listener) noexcept
{
    return static_cast<DISCSimpleEndpointDiscoveryPlugin *>(listener->pluginObject);
}

/* The service that owns a group (null when there is none). */
PRESPsService *sedpServiceOf(const void *group) noexcept;

/* Deletes announcers, detectors, groups and topics, each that exists, in
 * that order; a failure is logged and the next one is tried. Fields of
 * what went are cleared. */
void sedpFinalizeEntities(DISCSimpleEndpointDiscoveryPlugin *plugin, VRAKWorker *worker) noexcept;

/* The detectors and the announcers (fixed settings applied to the record's
 * property copy). false (logged) at the first failure, with what was made
 * of that kind deleted again. */
bool sedpCreateDetectors(DISCSimpleEndpointDiscoveryPlugin *plugin, VRAKWorker *worker) noexcept;
bool sedpCreateAnnouncers(DISCSimpleEndpointDiscoveryPlugin *plugin, VRAKWorker *worker) noexcept;

} // namespace zeph::disc::detail

#endif /* disc_simple_discovery_plugin_SimpleEndpointDiscoveryPlugin_impl_h */
