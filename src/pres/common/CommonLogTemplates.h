/* The log templates of the presentation layer's common values (property
 * lists, QoS helpers, storage settings, content-filter properties), written
 * once in the list below (name, id, text) and expanded into declarations
 * here and definitions in CommonLogTemplates.cpp. */
#ifndef pres_common_CommonLogTemplates_h
#define pres_common_CommonLogTemplates_h

#include "log/Export.h"
#include "log/common/Log.h"

/* Feeds one list of log messages to whatever macro is passed as X, so a template's name, id and
   text stay together in every expansion. The letters ending a name mirror the arguments its text
   takes in order: s for a string, d for a decimal, x for a hexadecimal word, and g for the four
   words of an identity, as in "0x%08X,0x%08X,0x%08X:0x%08X". Changing a text's conversions
   therefore means changing the name and its callers too. Names become array identifiers and must
   be unique. Each entry but the last needs its trailing backslash, or the list ends early. */
#define PRES_COMMON_LOG_TEMPLATE_LIST(X)                                                                               \
    X(PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, 0x20D1100u, "%s exceed maximum count %d\n")                                    \
    X(PRES_LOG_COPY_SEQUENCE_FAILURE_s, 0x20D1101u, "!copy sequence for %s\n")                                         \
    X(PRES_LOG_PS_SERVICE_INCOMPATIBLE_DATA_REPRESENTATION_QOS_ssss, 0x20D1102u,                                       \
      "incompatible data representation qos: [writer representation %s, compression_ids %s]; "                         \
      "[reader representation %s, compression_ids %s]\n")                                                              \
    X(PRES_LOG_PS_SERVICE_LIVELINESS_CHANGE_sssg, 0x20D1103u,                                                          \
      "%s liveliness change to %s in %s 0x%08X,0x%08X,0x%08X:0x%08X\n")                                                \
    X(PRES_LOG_PS_SERVICE_ENDPOINTS_INFO_xxxxxxxxs, 0x20D1104u,                                                        \
      "[Local Endpoint: %x %x %x %x] [Remote Endpoint: %x %x %x %x] %s\n")                                             \
    X(PRES_LOG_PS_SERVICE_DEADLINE_EVENT_sxxxx, 0x20D1105u, "check %s deadline event: (%x,%x,%x,%x)\n")                \
    X(PRES_LOG_PS_SERVICE_LIVELINESS_EVENT_s, 0x20D1106u, "check %s liveliness event\n")                               \
    X(PRES_LOG_PS_SERVICE_WRITER_RESEND_EVENT_xxxx, 0x20D1107u, "writer resend event: (%x,%x,%x,%x)\n")                \
    X(PRES_LOG_PS_SERVICE_ZERO_LENGTH_COOKIE, 0x20D1108u, "zero length cookie\n")                                      \
    X(PRES_LOG_PS_SERVICE_NULL_DATA_TO_SERIALIZE, 0x20D1109u, "data to serialize is NULL\n")                           \
    X(PRES_LOG_PS_SERVICE_NULL_DATA_REPLIED, 0x20D110Au, "reply to data request is NULL\n")                            \
    X(PRES_LOG_GET_BUFFER_FAILURE_s, 0x20D1382u, "!get buffer for %s\n")                                               \
    X(PRES_LOG_PARTICIPANT_MODIFY_IMMUTABLE_PROPERTY_FAILURE_s, 0x20D1C22u, "!modify immutable property of %s\n")      \
    X(PRES_LOG_LOCATOR_PING_ASSERT_REMOTE_ENDPOINT_DESTINATIONS_ERROR_xxxxxxx, 0x20D1930u,                             \
      "[Local Participant: %x %x %x] [Remote Participant: %x %x %x | Remote Endpoint: %x] Failed to assert remote "    \
      "endpoint destinations\n")                                                                                       \
    X(PRES_LOG_PS_SERVICE_DISPATCH_RECEIVED_sd, 0x20D1940u, "received sample for builtin channel %s(%d)\n")            \
    X(PRES_LOG_PS_SERVICE_DISPATCH_TOPIC_UNKNOWN_s, 0x20D1941u, "Received unknown builtin channel topic name %s\n")    \
    X(PRES_LOG_PS_SERVICE_DISPATCH_FAILED_s, 0x20D1942u, "Failed to dispatch %s request\n")                            \
    X(PRES_LOG_PS_SERVICE_DISPATCH_SERVICE_UNKNOWN_d, 0x20D1943u, "Received unknown service request %d\n")             \
    X(PRES_LOG_PS_SERVICE_DISPATCH_TRANSFORM_SAMPLE_FAILURE_s, 0x20D1944u, "failed to transform %s sample\n")          \
    X(PRES_LOG_PS_SERVICE_DISPATCH_RETURN_SAMPLE_LOAN_FAILURE_s, 0x20D1945u, "failed to return loan for %s sample\n")

/* These declarations use only NAME; ID and TEXT are dropped here and used by the definitions. The
   extern matters in C++: a const object at namespace scope has internal linkage unless an earlier
   declaration made it extern, so the defining source must include this header or its templates
   would be invisible to other sources. Arrays of one element let callers pass the bare name as a
   pointer. The helper macro is undefined after its single use, while the list stays available for
   further expansions. */
ORX_EXTERN_C_BEGIN

#define PRES_COMMON_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT) extern ORXDllVariable const struct ORXLogMessage NAME[1];
PRES_COMMON_LOG_TEMPLATE_LIST(PRES_COMMON_LOG_DECLARE_TEMPLATE)
#undef PRES_COMMON_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* pres_common_CommonLogTemplates_h */
