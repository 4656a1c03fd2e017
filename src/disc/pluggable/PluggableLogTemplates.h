/* The log templates of the discovery plug-in manager and the discovery
 * services (name, id, text), written once in the list below and expanded
 * into declarations here and definitions in PluggableLogTemplates.cpp. */
#ifndef disc_pluggable_PluggableLogTemplates_h
#define disc_pluggable_PluggableLogTemplates_h

#include "log/Export.h"
#include "log/common/Log.h"

#define DISC_PLUGGABLE_LOG_TEMPLATE_LIST(X)                                                                            \
    X(DISC_LOG_PLUGGABLE_MANAGER_DISABLED, 0x20C2000u, "Plugin manager already disabled, call has no effect\n")        \
    X(DISC_LOG_PLUGGABLE_EXCEED_MAXIMUM_COUNT_sd, 0x20C2001u, "%s exceeded maximum count %d\n")                        \
    X(DISC_LOG_PLUGGABLE_SET_LOCAL_PARTICIPANT_CONFIG_LISTENER_ERROR, 0x20C2002u,                                      \
      "!set local participant config listener\n")                                                                      \
    X(DISC_LOG_PLUGGABLE_SET_LOCAL_ENDPOINT_CONFIG_LISTENER_ERROR, 0x20C2003u,                                         \
      "!set local endpoint config listener\n")                                                                         \
    X(DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, 0x20C2004u, "bad parameter %s\n")                                            \
    X(DISC_LOG_PLUGGABLE_WRITE_NEW_PARTICIPANT_VAR_s, 0x20C2005u, "announcing new local participant: %s\n")            \
    X(DISC_LOG_PLUGGABLE_MODIFY_PARTICIPANT_VAR_s, 0x20C2006u, "announcing modified local participant: %s\n")          \
    X(DISC_LOG_PLUGGABLE_BEFORE_DISPOSE_PARTICIPANT_VAR_s, 0x20C2007u,                                                 \
      "announcing before disposed local participant: %s\n")                                                            \
    X(DISC_LOG_PLUGGABLE_AFTER_DISPOSE_PARTICIPANT_VAR_s, 0x20C2008u,                                                  \
      "announcing after disposed local participant: %s\n")                                                             \
    X(DISC_LOG_PLUGGABLE_PDP_ASSERTER_NOT_FOUND, 0x20C2009u, "!could not find PDP asserter for remote participant\n")  \
    X(DISC_LOG_PLUGGABLE_REMOVED_FROM_DATABASE_s, 0x20C200Au, "remote entity removed from database: %s\n")             \
    X(DISC_LOG_PLUGGABLE_ACTIVATE_PLUGIN_LISTENERS_ERROR_s, 0x20C200Bu, "!activate %s plugin listeners\n")             \
    X(DISC_LOG_PLUGGABLE_ENDPOINT_DISCOVERY_NOT_ENABLED_ss, 0x20C200Cu,                                                \
      "endpoint discovery is not enabled for participant: %s (%s)\n")                                                  \
    X(DISC_LOG_PLUGGABLE_EDP_ACCEPTED_s, 0x20C200Du, "plugin accepted new remote participant: %s\n")                   \
    X(DISC_LOG_PLUGGABLE_EDP_REJECTED_s, 0x20C200Eu, "plugin rejected new remote participant: %s\n")                   \
    X(DISC_LOG_PLUGGABLE_NO_EDP_ACCEPTANCES_s, 0x20C200Fu, "no EDPs accepted new remote participant: %s\n")            \
    X(DISC_LOG_PLUGGABLE_EDP_REDUNDANCY_NOT_MET_dds, 0x20C2010u,                                                       \
      "only %d EDP(s) accepted new remote participant (desired redundancy %d): %s\n")                                  \
    X(DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_NOT_PREVIOUSLY_ASSERTED_s, 0x20C2011u,                                     \
      "remote participant not previously asserted by plugin: %s\n")                                                    \
    X(DISC_LOG_PLUGGABLE_IGNORED_BY_USER_s, 0x20C2012u, "remote entity ignored by user: %s\n")                         \
    X(DISC_LOG_PLUGGABLE_ENDPOINT_DISCOVERY_ALREADY_ENABLED_s, 0x20C2013u,                                             \
      "endpoint discovery already enabled for participant: %s\n")

ORX_EXTERN_C_BEGIN

#define DISC_PLUGGABLE_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT) extern ORXDllVariable const struct ORXLogMessage NAME[1];
DISC_PLUGGABLE_LOG_TEMPLATE_LIST(DISC_PLUGGABLE_LOG_DECLARE_TEMPLATE)
#undef DISC_PLUGGABLE_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* disc_pluggable_PluggableLogTemplates_h */
