/* Topic and type aliases of local endpoints, for interoperating with ROS 2
 * naming. With "dds.ros.enable_interoperability" an endpoint gets the ROS
 * names as aliases (mangling: topic Square becomes rt/Square, type
 * pkg::msg::String becomes pkg::msg::dds_::String_); with
 * "dds.ros.demangle_topic_and_type_names" an endpoint whose names are ROS
 * names gets the plain names as aliases. Every setting is read from the
 * endpoint's property list when that holds it with a value, else from the
 * participant's.
 *
 * Pure computation on the caller's buffers; any thread.
 */
#ifndef pres_psService_PsTopicAlias_h
#define pres_psService_PsTopicAlias_h

#include <stdint.h>

#include "log/Export.h"

#define PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY "dds.ros.enable_interoperability"
#define PRES_PS_ROS_DEMANGLE_PROPERTY "dds.ros.demangle_topic_and_type_names"
#define PRES_PS_ROS_USE_MANGLED_NAMES_PROPERTY "dds.ros.use_mangled_names_as_default"
#define PRES_PS_TOPIC_ALIAS_FORMAT_PROPERTY "dds.topic.alias_format"
#define PRES_PS_TYPE_ALIAS_FORMAT_PROPERTY "dds.type.alias_format"
#define PRES_PS_TOPIC_ALIAS_FORMAT_DEFAULT "rt/%"
#define PRES_PS_TYPE_ALIAS_FORMAT_DEFAULT "%_"
#define PRES_PS_ROS_TYPE_NAMESPACE "dds_::"
/* Longest alias format, and the bytes of a type alias (NUL included). */
#define PRES_PS_ALIAS_FORMAT_MAX_LENGTH 254
#define PRES_PS_ALIAS_BUFFER_SIZE 255

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESSequenceProperty;
struct PRESSequenceString;
struct VRAKWorker;

/* Fills topicAlias and typeAlias (string buffers of the caller: maximum,
 * length, buffer) and *useAlias for the endpoint objectId of topicName and
 * typeName. Builtin and service endpoints (kind byte with 0x80 or 0x40, 0x3C
 * to 0x3F, 0x72, 0x73) and endpoints with neither ROS setting on: 1, nothing
 * touched. Both settings on: 0, nothing touched. An alias output left empty
 * has length 0. Malformed ROS type names in demangling are warned about and
 * give no type alias; they do not fail. On failure (0, logged) outputs
 * written before it stay as written.
 *
 * Unlike a plain replacement of every occurrence of the type's last name
 * component, the ROS namespace is inserted before the last component only,
 * so a name whose component repeats (a::String::String) stays intact.
 * participant may be null (no participant properties). */
ORXDllExport int32_t PRESPsService_configureTopicAliasProperty(
    struct PRESParticipant *participant, struct PRESSequenceString *topicAlias, struct PRESSequenceString *typeAlias,
    int32_t *useAlias, uint32_t objectId, const struct PRESSequenceProperty *endpointProperties, const char *topicName,
    const char *typeName, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsTopicAlias_h */
