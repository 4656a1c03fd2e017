/* The log templates of the participant core, written once in the list below
 * (name, id, text) and expanded into declarations here and definitions in
 * ParticipantLogTemplates.cpp. */
#ifndef pres_participant_ParticipantLogTemplates_h
#define pres_participant_ParticipantLogTemplates_h

#include "log/Export.h"
#include "log/common/Log.h"

/* Each row is one call of X with the name, the id and the text, and nothing separates the rows, so
   the macro passed as X must end its own expansion with a semicolon. The letters after the last
   underscore of a name give the arguments of its text in order: s for a string, d for a decimal, x
   for a hexadecimal. _sssdd thus takes three strings and then two integers, and a name without
   such letters takes none. Keep suffix, text and callers in step when changing a row, and end
   every row but the last with a backslash. */
#define PRES_PARTICIPANT_LOG_TEMPLATE_LIST(X)                                                                          \
    X(PRES_LOG_PARTICIPANT_NAME_ALREADY_EXISTS_ss, 0x20D1300u, "%s %s already exists\n")                               \
    X(PRES_LOG_PARTICIPANT_NAME_NOT_UNIQUE_s, 0x20D1301u, "name '%s' is not unique\n")                                 \
    X(PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_REGISTERED_s, 0x20D1302u,                                             \
      "content filter type %s is not registered\n")                                                                    \
    X(PRES_LOG_PARTICIPANT_CONTENTFILTERTYPE_NOT_EMPTY_d, 0x20D1303u, "content filter type has %d users\n")            \
    X(PRES_LOG_LOCATOR_PING_ASSERT_LOCATOR_PING_ERROR, 0x20D1304u, "Failed to assert locator participant\n")           \
    X(PRES_LOG_PARTICIPANT_HAS_TOPICS_d, 0x20D1305u, "has %d topics on participant\n")                                 \
    X(PRES_LOG_PARTICIPANT_HAS_FLOW_CONTROLLERS_d, 0x20D1306u, "has %d flow controllers on participant\n")             \
    X(PRES_LOG_PARTICIPANT_ON_PARTICIPANT_ATTACHED_FAILURE, 0x20D1307u,                                                \
      "failed to attach participant to typePlugin\n")                                                                  \
    X(PRES_LOG_PARTICIPANT_TYPE_NOT_REGISTERED, 0x20D1308u, "type is not registered\n")                                \
    X(PRES_LOG_PARTICIPANT_INVALID_TOPIC, 0x20D1309u, "invalid topic\n")                                               \
    X(PRES_LOG_PARTICIPANT_GET_TYPE_PLUGIN_FAILURE, 0x20D130Au, "!get type plug-in\n")                                 \
    X(PRES_LOG_PARTICIPANT_NOTIFY_TOPIC_PROPERTY_CHANGE_FAILURE, 0x20D130Bu,                                           \
      "failed to notify the service of a topic property change\n")                                                     \
    X(PRES_LOG_PARTICIPANT_NOT_ENABLED_s, 0x20D130Cu, "%s not enabled\n")                                              \
    X(PRES_LOG_PARTICIPANT_HAS_WRITERS_ON_FLOWCONTROLLER_d, 0x20D1340u, "has %d writers on flowcontroller\n")          \
    X(PRES_LOG_PARTICIPANT_HAS_ENDPOINTS_ON_CONTENTFILTEREDTOPIC_d, 0x20D1341u,                                        \
      "has %d endpoints on contentfilteredtopic\n")                                                                    \
    X(PRES_LOG_PARTICIPANT_INVALID_CONTENTFILTEREDTOPIC, 0x20D1342u, "invalid content filtered topic\n")               \
    X(PRES_LOG_PARTICIPANT_CFT_COMPILE_ERROR_d, 0x20D1343u, "content filter compile error %d\n")                       \
    X(PRES_LOG_PARTICIPANT_CONTENTFILTEREDTOPIC_REACHED_MAX_LENGTH_sssdd, 0x20D1344u,                                  \
      " [Topic: %s, Type: %s] !copy content filtered property \"%s\" field: reached maximum length for content "       \
      "filter property (current length: %d, max. length: %d). Please consider increasing "                             \
      "contentfilter_property_max_length parameter under participant's resource limits.\n")                            \
    X(PRES_LOG_PARTICIPANT_UNEQUAL_PROPERTY_s, 0x20D1345u, "!equal property: %s\n")                                    \
    X(PRES_LOG_PARTICIPANT_FILL_LOCATOR_ENCAPSULATIONS_ERROR, 0x20D1346u, "!fill locator encapsulations\n")            \
    X(PRES_LOG_PARTICIPANT_FAIL_TO_ADD_LOCATOR_sx, 0x20D1347u,                                                         \
      "Could not add new Participant locator to %s endpoint 0x%08X\n")                                                 \
    X(PRES_LOG_LIVELINESS_WRITE_ERROR, 0x20D1348u, "Write of liveliness VAR failed\n")                                 \
    X(PRES_LOG_PARTICIPANT_REMOVE_REMOTE_PARTICIPANT_ERROR_xxx, 0x20D1349u,                                            \
      "!remove remote participant 0x%08X,0x%08X,0x%08X\n")                                                             \
    X(PRES_LOG_PARTICIPANT_UNREGISTER_REMOTE_PARTICIPANT_ERROR_xxx, 0x20D134Au,                                        \
      "!unregister remote participant 0x%08X,0x%08X,0x%08X\n")                                                         \
    X(PRES_LOG_PARTICIPANT_SHMEM_ADD_PROPERTY_WARNING_xxx, 0x20D134Bu,                                                 \
      "Warning: Shared memory locators from the local participant (key: %x %x %x) may be ignored by other "            \
      "participants. Consider increasing the value of participant_property_list_max_length in the "                    \
      "DOMAIN_PARTICIPANT_RESOURCE_LIMITS QosPolicy.\n")

/* A row such as (PRES_LOG_PARTICIPANT_NAME_NOT_UNIQUE_s, 0x20D1301u, text) becomes an extern
   declaration of a one-element array here; id and text are dropped and appear only in the
   definition. Being arrays, the names decay to pointers and are passed to the log functions
   without an ampersand. The extern matters in C++: a const object at namespace scope has internal
   linkage unless it was declared extern before, so the file with the definitions must include this
   header for other files to link to them. The list macro stays defined for that second expansion,
   while the helper macro is removed. */
ORX_EXTERN_C_BEGIN

#define PRES_PARTICIPANT_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT) extern ORXDllVariable const struct ORXLogMessage NAME[1];
PRES_PARTICIPANT_LOG_TEMPLATE_LIST(PRES_PARTICIPANT_LOG_DECLARE_TEMPLATE)
#undef PRES_PARTICIPANT_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantLogTemplates_h */
