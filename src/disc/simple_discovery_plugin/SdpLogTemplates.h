/* The log templates of the simple discovery plug-ins (name, id, text),
 * written once in the list below and expanded into declarations here and
 * definitions in SdpLogTemplates.cpp. Every simple plug-in logs with these
 * under DISC_SUBMODULE_MASK_SDP. */
#ifndef disc_simple_discovery_plugin_SdpLogTemplates_h
#define disc_simple_discovery_plugin_SdpLogTemplates_h

#include "log/Export.h"
#include "log/common/Log.h"

#define DISC_SDP_LOG_TEMPLATE_LIST(X)                                                                                  \
    X(DISC_LOG_SDP_ENABLED_WARNING, 0x20C4000u, "plugin not enabled\n")                                                \
    X(DISC_LOG_SDP_ASSERT_COOKIE_ERROR, 0x20C4001u, "!assert cookie (PDF)\n")                                          \
    X(DISC_LOG_SDP_REMOVE_COOKIE_ERROR, 0x20C4002u, "!remove cookie (PDF)\n")                                          \
    X(DISC_LOG_SDP_SET_WRITER_PROPERTY_ERROR, 0x20C4003u, "!set writer property\n")                                    \
    X(DISC_LOG_SDP_RESEND_ERROR, 0x20C4004u, "!resend\n")                                                              \
    X(DISC_LOG_SDP_REMOVE_REMOTE_PARTICIPANT_ERROR, 0x20C4005u, "!remove remote participant\n")                        \
    X(DISC_LOG_SDP_UNREGISTER_REMOTE_PARTICIPANT_ERROR, 0x20C4006u, "!unregister remote participant\n")                \
    X(DISC_LOG_SDP_ASSERT_REMOTE_PARTICIPANT_ERROR, 0x20C4007u, "!assert remote participant\n")                        \
    X(DISC_LOG_SDP_ASSERT_REMOTE_ENDPOINT_ERROR, 0x20C4008u, "!assert remote endpoint\n")                              \
    X(DISC_LOG_SDP_REMOVE_REMOTE_ENDPOINT_ERROR, 0x20C4009u, "!remove remote endpoint\n")                              \
    X(DISC_LOG_SDP_ASSERT_REMOTE_ENDPOINT_ERROR_xxxxxxs, 0x20C400Au,                                                   \
      "[Local Participant: %x %x %x] [Remote Participant: %x %x %x] !assert remote %s\n")                              \
    X(DISC_LOG_SDP_CREATE_TYPE_ERROR_s, 0x20C400Bu, "!create type %s\n")                                               \
    X(DISC_LOG_SDP_REGISTER_TYPE_ERROR_s, 0x20C400Cu, "!register type %s\n")                                           \
    X(DISC_LOG_SDP_CREATE_TOPIC_ERROR_s, 0x20C400Du, "!create topic %s\n")                                             \
    X(DISC_LOG_SDP_CREATE_LOCAL_ENDPOINT_ERROR, 0x20C400Eu, "!create local endpoint\n")                                \
    X(DISC_LOG_SDP_DESTROY_LOCAL_ENDPOINT_ERROR, 0x20C400Fu, "!destroy local endpoint\n")                              \
    X(DISC_LOG_SDP_DESTROY_TOPIC_ERROR, 0x20C4010u, "!destroy topic\n")                                                \
    X(DISC_LOG_SDP_TOPIC_ENABLE_ERROR_s, 0x20C4011u, "!enable topic %s\n")                                             \
    X(DISC_LOG_SDP_ENABLE_ENDPOINT_ERROR, 0x20C4012u, "!enable endpoint\n")                                            \
    X(DISC_LOG_SDP_TAKE_ERROR, 0x20C4013u, "!take\n")                                                                  \
    X(DISC_LOG_SDP_GET_KEY_ERROR, 0x20C4014u, "!get key\n")                                                            \
    X(DISC_LOG_SDP_WRITE_ERROR, 0x20C4015u, "!write\n")                                                                \
    X(DISC_LOG_SDP_PARTICIPANT_VAR_NEW_xxx, 0x20C4016u, "discovered new participant: 0x%08X,0x%08X,0x%08X\n")          \
    X(DISC_LOG_SDP_PARTICIPANT_VAR_MODIFIED_xxx, 0x20C4017u,                                                           \
      "discovered modified participant: 0x%08x,0x%08x,0x%08x\n")                                                       \
    X(DISC_LOG_SDP_PARTICIPANT_VAR_DISPOSED_xxx, 0x20C4018u,                                                           \
      "discovered disposed participant: 0x%08x,0x%08x,0x%08x\n")                                                       \
    X(DISC_LOG_SDP_PARTICIPANT_VAR_UNREGISTERED_xxx, 0x20C4019u,                                                       \
      "discovered unregistered participant: 0x%08x,0x%08x,0x%08x\n")                                                   \
    X(DISC_LOG_SDP_PARTICIPANT_IGNORED_xxx, 0x20C401Au, "ignored remote participant: 0x%08x,0x%08x,0x%08x\n")          \
    X(DISC_LOG_SDP_PA_SERVER_REJECTED_xxx, 0x20C401Bu,                                                                 \
      "SPDP-only mode, ignored PA server participant: 0x%08X,0x%08X,0x%08X\n")                                         \
    X(DISC_LOG_SDP_PEER_PARTICIPANT_IGNORED_xxx, 0x20C401Cu,                                                           \
      "PA-only mode, ignored discovered participant: 0x%08X,0x%08X,0x%08X\n")                                          \
    X(DISC_LOG_DESTINATION_LIST_REMOVE_ERROR_s, 0x20C401Du, "Failed to remove a %s from the destination list\n")

ORX_EXTERN_C_BEGIN

#define DISC_SDP_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT) extern ORXDllVariable const struct ORXLogMessage NAME[1];
DISC_SDP_LOG_TEMPLATE_LIST(DISC_SDP_LOG_DECLARE_TEMPLATE)
#undef DISC_SDP_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* disc_simple_discovery_plugin_SdpLogTemplates_h */
