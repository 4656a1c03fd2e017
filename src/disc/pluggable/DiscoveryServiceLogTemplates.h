/* The log templates of the participant and endpoint discovery services
 * (name, id, text), written once in the list below and expanded into
 * declarations here and definitions in DiscoveryServiceLogTemplates.cpp.
 * The manager's own templates (PluggableLogTemplates.h) serve where a
 * service logs the same message. */
#ifndef disc_pluggable_DiscoveryServiceLogTemplates_h
#define disc_pluggable_DiscoveryServiceLogTemplates_h

#include "log/Export.h"
#include "log/common/Log.h"

#define DISC_SERVICE_LOG_TEMPLATE_LIST(X)                                                                              \
    X(DISC_LOG_PLUGGABLE_ASSERTING_OWN_ENTITY_s, 0x20C2100u,                                                           \
      "plugin asserting participant's own entity (ignored): %s\n")                                                     \
    X(DISC_LOG_PLUGGABLE_PARTICIPANT_VAR_RECEIVED_s, 0x20C2101u, "plugin discovered/updated remote participant: %s\n") \
    X(DISC_LOG_PLUGGABLE_REMOVED_BY_USER_s, 0x20C2102u, "remote entity removed by user: %s\n")                         \
    X(DISC_LOG_PLUGGABLE_ASSERT_REMOTE_PARTICIPANT_ERROR_s, 0x20C2103u, "!assert remote participant: %s\n")            \
    X(DISC_LOG_PLUGGABLE_PARTICIPANT_VAR_UNREGISTERED_s, 0x20C2104u, "plugin unregistered remote participant: %s\n")   \
    X(DISC_LOG_PLUGGABLE_PARTICIPANT_VAR_FULLY_UNREGISTERED_s, 0x20C2105u,                                             \
      "fully unregistered remote participant: %s\n")                                                                   \
    X(DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_PARTICIPANT_ERROR_s, 0x20C2106u, "!unregister remote participant: %s\n")    \
    X(DISC_LOG_PLUGGABLE_UNREGISTERED_s, 0x20C2107u, "remote entity unregistered: %s\n")                               \
    X(DISC_LOG_PLUGGABLE_PARTICIPANT_VAR_DISPOSED_s, 0x20C2108u,                                                       \
      "plugin discovered disposed remote participant: %s\n")                                                           \
    X(DISC_LOG_PLUGGABLE_REMOVE_REMOTE_PARTICIPANT_ERROR_s, 0x20C2109u, "!remove remote participant: %s\n")            \
    X(DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_NOT_KNOWN_s, 0x20C210Au, "remote participant not known by plugin: %s\n")   \
    X(DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_ENTITIES_BY_COOKIE_d, 0x20C210Bu,                                           \
      "plugin unregistering %d remote entities by cookie\n")                                                           \
    X(DISC_LOG_PLUGGABLE_REMOVE_REMOTE_ENTITIES_BY_COOKIE_d, 0x20C210Cu,                                               \
      "plugin removing %d remote entities by cookie\n")                                                                \
    X(DISC_LOG_PLUGGABLE_REMOTE_PARTICIPANT_OF_ENDPOINT_NOT_ASSERTED_s, 0x20C210Du,                                    \
      "remote participant of remote endpoint not previously asserted: %s\n")                                           \
    X(DISC_LOG_PLUGGABLE_UNEXPECTED_NON_SECURE_DISCOVERY_xxxxxxxs, 0x20C210Eu,                                         \
      "[Local Participant: %x %x %x] [Remote Participant: %x %x %x] unexpected non-secure discovery received for "     \
      "remote endpoint %x (topic: %s)\n")                                                                              \
    X(DISC_LOG_PLUGGABLE_ENDPOINT_VAR_RECEIVED_s, 0x20C210Fu, "plugin discovered/updated remote endpoint: %s\n")       \
    X(DISC_LOG_PLUGGABLE_ASSERT_REMOTE_ENDPOINT_ERROR_s, 0x20C2110u, "!assert remote endpoint: %s\n")                  \
    X(DISC_LOG_PLUGGABLE_ASSERT_WITH_COOKIE_ERROR_s, 0x20C2111u, "could not assert remote entity with cookie: %s\n")   \
    X(DISC_LOG_PLUGGABLE_REMOTE_ENDPOINT_NOT_KNOWN_s, 0x20C2112u, "remote endpoint not known by plugin: %s\n")         \
    X(DISC_LOG_PLUGGABLE_REMOTE_ENDPOINT_NOT_PREVIOUSLY_ASSERTED_s, 0x20C2113u,                                        \
      "remote endpoint not previously asserted by plugin: %s\n")                                                       \
    X(DISC_LOG_PLUGGABLE_UNREGISTER_REMOTE_ENDPOINT_ERROR_s, 0x20C2114u, "!unregister remote endpoint: %s\n")          \
    X(DISC_LOG_PLUGGABLE_ENDPOINT_VAR_UNREGISTERED_s, 0x20C2115u, "plugin unregistered remote endpoint: %s\n")         \
    X(DISC_LOG_PLUGGABLE_ENDPOINT_VAR_FULLY_UNREGISTERED_s, 0x20C2116u, "fully unregistered remote endpoint: %s\n")    \
    X(DISC_LOG_PLUGGABLE_ENDPOINT_VAR_DISPOSED_s, 0x20C2117u, "plugin discovered disposed remote endpoint: %s\n")      \
    X(DISC_LOG_PLUGGABLE_REMOVE_REMOTE_ENDPOINT_ERROR_s, 0x20C2118u, "!remove remote endpoint: %s\n")                  \
    X(DISC_LOG_PLUGGABLE_UNREGISTER_BY_COOKIE_ERROR, 0x20C2119u, "could not unregister remote entities with cookie\n") \
    X(DISC_LOG_PLUGGABLE_REMOVE_BY_COOKIE_ERROR, 0x20C211Au, "could not remove remote entities with cookie\n")         \
    X(DISC_LOG_PLUGGABLE_ENDPOINT_ORIGIN_MISMATCH_ss, 0x20C211Bu,                                                      \
      "remote endpoint %s announced by writer %s of another participant (refused)\n")                                  \
    X(DISC_LOG_PLUGGABLE_ENDPOINT_DESCRIPTION_REFUSED_ss, 0x20C211Cu, "remote endpoint %s refused: bad %s\n")

ORX_EXTERN_C_BEGIN

#define DISC_SERVICE_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT) extern ORXDllVariable const struct ORXLogMessage NAME[1];
DISC_SERVICE_LOG_TEMPLATE_LIST(DISC_SERVICE_LOG_DECLARE_TEMPLATE)
#undef DISC_SERVICE_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* disc_pluggable_DiscoveryServiceLogTemplates_h */
