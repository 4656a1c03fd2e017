/* The log templates of the builtin topic data (name, id, text), written once
 * in the list below and expanded into declarations here and definitions in
 * BuiltinLogTemplates.cpp. */
#ifndef disc_builtin_BuiltinLogTemplates_h
#define disc_builtin_BuiltinLogTemplates_h

#include "log/Export.h"
#include "log/common/Log.h"

#define DISC_BUILTIN_LOG_TEMPLATE_LIST(X)                                                                              \
    X(DISC_LOG_BUILTIN_OUT_OF_BUFFERS, 0x20C1000u, "out of buffers\n")                                                 \
    X(DISC_LOG_BUILTIN_UNMATCHED_MAX_LENGTH_d, 0x20C1001u, "unmatched max length in sequence: %d\n")                   \
    X(DISC_LOG_BUILTIN_UNKNOWN_SERVICE_KIND_RECEIVED_d, 0x20C1002u,                                                    \
      "An unknown service kind has been received with value %d. Kind will be set to "                                  \
      "NO_SERVICE_QOS\n")                                                                                              \
    X(DISC_LOG_BUILTIN_LOCATOR_LIST_MAX_SIZE_dsd, 0x20C1003u,                                                          \
      "Found %d %s locators. This number exceeds the maximum number of locators per list "                             \
      "allowed in this version of the library (%d). This is usually caused because the remote "                        \
      "participant has sent too many locators. In some cases, this may prevent communication "                         \
      "with the remote participant. Please consider reviewing the network interfaces configured "                      \
      "in the remote participant. Also, you can prevent this warning by changing the value of "                        \
      "'dds.domain_participant.max_announced_locator_list_size' property in the remote "                               \
      "participant.\n")                                                                                                \
    X(DISC_LOG_BUILTIN_NOT_ENOUGH_RESOURCES_FOR_ALL_ss, 0x20C1004u,                                                    \
      "!enough resources to store all the %s for entity in topic %s\n")                                                \
    X(DISC_LOG_BUILTIN_MEMBER_NOT_RECEIVED_SIZE_ZERO_ss, 0x20C1005u,                                                   \
      "Did not receive the %s list because domain participant's resource limit: %s = 0\n")                             \
    X(DISC_LOG_BUILTIN_CONTENTFILTEREDTOPIC_REACHED_MAX_LENGTH_sd, 0x20C1006u,                                         \
      "!deserialize content filter \"%s\" field. Reached maximum length (%d) for content filter. Please "              \
      "consider increasing contentfilter_property_max_length parameter under participant's resource "                  \
      "limits.\n")                                                                                                     \
    X(DISC_LOG_BUILTIN_LOCATOR_LIST_MAX_SIZE_xxxsd, 0x20C1010u,                                                        \
      "Remote participant (host=0x%08X, app=0x%08X, instance=0x%08X) sent a number of %s locators that exceeds "       \
      "the maximum number of locators per list allowed in this version of the library (%d). This is usually "          \
      "caused because the remote participant has sent too many locators. In some cases, this may prevent "             \
      "communication with the remote participant. Please consider reviewing the network interfaces configured in "     \
      "the remote participant. Also, you can prevent this warning by changing the value of "                           \
      "'dds.domain_participant.max_announced_locator_list_size' property in the remote participant.\n")                \
    X(DISC_LOG_BUILTIN_CONTENTFILTEREDTOPIC_CAN_NOT_DESERIALIZE_sss, 0x20C1011u,                                       \
      "[Topic: %s, Type: %s] Content filter could not be deserialized. %s \n")                                         \
    X(DISC_LOG_BUILTIN_TYPE_OBJECT_NOT_RECEIVED, 0x20C1012u,                                                           \
      "Problems receiving type object information. Check type_object_max_deserialized_length parameter in "            \
      "<domainQos>.resource_limits\n")                                                                                 \
    X(DISC_LOG_BUILTIN_TYPE_CODE_NOT_RECEIVED, 0x20C1013u,                                                             \
      "Problems receiving type code information. Check type_code_max_serialized_length parameter in "                  \
      "<domainQos>.resource_limits\n")                                                                                 \
    X(DISC_LOG_BUILTIN_TYPE_OBJECT_LB_NOT_SUPPORTED, 0x20C1014u,                                                       \
      "Received type information for a remote Participant that does not support TypeObject compression.\n"             \
      "TypeObject compression is currently enabled for the local participant, which may prevent communication "        \
      "between local and remote Participant if registered typenames are different.\n"                                  \
      "In order to avoid this issue, please set DiscoveryConfigQosPolicy's "                                           \
      "endpoint_type_object_lb_serialization_threshold to -1 to disable TypeObject compression.\n")                    \
    X(DISC_LOG_BUILTIN_TYPE_CODE_NOT_SENT_s, 0x20C1015u,                                                               \
      "Problems sending the type code information associated with the topic %s. Check "                                \
      "type_code_max_serialized_length parameter in <domainQos>.resource_limits\n")                                    \
    X(DISC_LOG_BUILTIN_TYPE_OBJECT_NOT_SENT_s, 0x20C1016u,                                                             \
      "Problems sending the type object information associated with the topic %s. Check "                              \
      "type_object_max_serialized_length parameter in <domainQos>.resource_limits\n")                                  \
    X(DISC_LOG_BUILTIN_TOPIC_QUERY_SESSIONS_REFUSED_d, 0x20C1017u,                                                     \
      "Topic-query session count %d refused: it exceeds the local maximum of sessions.\n")

ORX_EXTERN_C_BEGIN

#define DISC_BUILTIN_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT) extern ORXDllVariable const struct ORXLogMessage NAME[1];
DISC_BUILTIN_LOG_TEMPLATE_LIST(DISC_BUILTIN_LOG_DECLARE_TEMPLATE)
#undef DISC_BUILTIN_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* disc_builtin_BuiltinLogTemplates_h */
