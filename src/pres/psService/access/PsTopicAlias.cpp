/* Topic and type aliases of local endpoints (PsTopicAlias.h): the ROS
 * settings, then mangling or demangling into the caller's string buffers.
 * Every step writes only into bounded buffers; a result that does not fit
 * fails the step. */
#include "pres/psService/access/PsTopicAlias.h"

#include <string.h>

#include "osapi/utility/String.h"
#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"
#include "pres/common/StringSequence.h"
#include "pres/participant/Participant.h"
#include "pres/topicType/RosTopicName.h"

namespace zeph::pres::detail {
namespace {

const char *const kConfigure = "PRESPsService_configureTopicAliasProperty";
const char *const kToRosTopic = "PRESParticipant_convertQuorvanTopicToRosTopic";

#define TA_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                               \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* What one configuration call works with. */
struct AliasContext {
    const PRESSequenceProperty *endpointProperties;
    const PRESSequenceProperty *participantProperties;
    PRESSequenceString *topicAlias;
    PRESSequenceString *typeAlias;
    int32_t *useAlias;
    const char *topicName;
    const char *typeName;
    VRAKWorker *worker;
};

/* Builtin, meta-traffic and service endpoints keep their names. */
bool isExemptKind(uint32_t objectId) noexcept
{
    const uint32_t kind = objectId & 0xFFu;
    return (kind & 0xC0u) != 0 || (kind >= 0x3Cu && kind <= 0x3Fu) || kind == 0x72u || kind == 0x73u;
}

/* The endpoint list when it holds the setting with a value, else the
 * participant's. */
const PRESSequenceProperty *listFor(const AliasContext &c, const char *name) noexcept
{
    return PRESSequenceProperty_getValue(c.endpointProperties, name) != nullptr ? c.endpointProperties
                                                                                : c.participantProperties;
}

/* what: the text of the failure line, null for "property (<name>)". */
bool readBoolean(const AliasContext &c, const char *name, int32_t defaultValue, int32_t *out, const char *what) noexcept
{
    if (PRESSequenceProperty_getBoolean(listFor(c, name), out, nullptr, name, defaultValue)) return true;
    if (what != nullptr) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", what);
    } else {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_GET_TEMPLATE, "property (%s)", name);
    }
    return false;
}

/* Copies text with its NUL into a caller buffer; false when it has no
 * buffer or the text does not fit. */
bool copyInto(PRESSequenceString *out, const char *text) noexcept
{
    const size_t length = strlen(text);
    if (out->buffer == nullptr || length + 1 > out->maximum) return false;
    memcpy(out->buffer, text, length + 1);
    return true;
}

void clearAlias(PRESSequenceString *out) noexcept
{
    if (out->buffer != nullptr && out->maximum > 0) out->buffer[0] = '\0';
    out->length = 0;
}

/* The format of name (endpoint list, then participant list), at most
 * PRES_PS_ALIAS_FORMAT_MAX_LENGTH characters. */
const char *readFormat(const AliasContext &c, const char *name, const char *defaultFormat, const char *what) noexcept
{
    const char *format = PRESSequenceProperty_getValue2(c.participantProperties, c.endpointProperties, name);
    if (format == nullptr) format = defaultFormat;
    if (strlen(format) > PRES_PS_ALIAS_FORMAT_MAX_LENGTH) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, what, format);
        return nullptr;
    }
    return format;
}

/* Every "%" of format replaced by name into size bytes of destination; a
 * format without "%" fails like a result that does not fit. */
bool replacePercent(char *destination, size_t size, const char *format, const char *name) noexcept
{
    if (destination == nullptr || strchr(format, '%') == nullptr) return false;
    size_t room = size;
    return ORXOsapiUtility_strReplaceString(destination, &room, format, "%", name) != 0;
}

bool mangleTopic(const AliasContext &c) noexcept
{
    const char *format = readFormat(c, PRES_PS_TOPIC_ALIAS_FORMAT_PROPERTY, PRES_PS_TOPIC_ALIAS_FORMAT_DEFAULT,
                                    "topic alias format (%s) is too long");
    if (format == nullptr) return false;
    if (!replacePercent(c.topicAlias->buffer, c.topicAlias->maximum, format, c.topicName)) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kToRosTopic, ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, "%s",
               "topic alias string with string replacement");
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, "%s",
               "topic alias string with string replacement");
        return false;
    }
    return true;
}

/* The start of the last component of name when split at ':' (empty pieces
 * skipped), or null when every piece is empty. */
const char *lastComponent(const char *name) noexcept
{
    const char *last = nullptr;
    for (const char *p = name; *p != '\0'; ++p) {
        if (*p != ':' && (p == name || p[-1] == ':')) last = p;
    }
    return last;
}

/* Inserts the ROS namespace before the last component of alias, into out
 * (PRES_PS_ALIAS_BUFFER_SIZE bytes). */
bool insertRosNamespace(char *out, const char *alias) noexcept
{
    const char *last = lastComponent(alias);
    if (last == nullptr) return false;
    const size_t prefixLength = (size_t)(last - alias);
    const size_t namespaceLength = strlen(PRES_PS_ROS_TYPE_NAMESPACE);
    const size_t lastLength = strlen(last);
    if (prefixLength + namespaceLength + lastLength + 1 > PRES_PS_ALIAS_BUFFER_SIZE) return false;
    memcpy(out, alias, prefixLength);
    memcpy(out + prefixLength, PRES_PS_ROS_TYPE_NAMESPACE, namespaceLength);
    memcpy(out + prefixLength + namespaceLength, last, lastLength + 1);
    return true;
}

bool mangleType(const AliasContext &c) noexcept
{
    const char *format = readFormat(c, PRES_PS_TYPE_ALIAS_FORMAT_PROPERTY, PRES_PS_TYPE_ALIAS_FORMAT_DEFAULT,
                                    "type alias format (%s) is too long");
    if (format == nullptr) return false;
    char work[PRES_PS_ALIAS_BUFFER_SIZE];
    if (!replacePercent(work, sizeof(work), format, c.typeName)) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, "%s",
               "type alias string with string replacement");
        return false;
    }
    if (!copyInto(c.typeAlias, work)) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "type alias names");
        return false;
    }
    char withNamespace[PRES_PS_ALIAS_BUFFER_SIZE];
    if (!insertRosNamespace(withNamespace, work)) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_MODIFY_TEMPLATE, "%s",
               "type alias string with ROS namespace");
        return false;
    }
    if (!copyInto(c.typeAlias, withNamespace)) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "type alias names");
        return false;
    }
    return true;
}

bool mangle(const AliasContext &c, int32_t useMangledNames) noexcept
{
    if (!mangleTopic(c)) return false;
    *c.useAlias = useMangledNames;
    return mangleType(c);
}

/* Removes the first "dds_::" of the type alias; false (warned) when the
 * alias is too short to hold one or holds none. */
bool removeRosNamespace(const AliasContext &c) noexcept
{
    char *alias = c.typeAlias->buffer;
    char *found = strlen(alias) > 5 ? strstr(alias, PRES_PS_ROS_TYPE_NAMESPACE) : nullptr;
    if (found == nullptr) {
        TA_LOG(ORX_LOG_BIT_WARNING, c.worker, kConfigure, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
               "malformed ROS type, missing '%s'", PRES_PS_ROS_TYPE_NAMESPACE);
        return false;
    }
    const size_t namespaceLength = strlen(PRES_PS_ROS_TYPE_NAMESPACE);
    memmove(found, found + namespaceLength, strlen(found + namespaceLength) + 1);
    return true;
}

bool removeSuffix(const AliasContext &c) noexcept
{
    char *alias = c.typeAlias->buffer;
    const size_t length = strlen(alias);
    if (length == 0 || alias[length - 1] != '_') {
        TA_LOG(ORX_LOG_BIT_WARNING, c.worker, kConfigure, ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s",
               "malformed ROS type, missing '_' suffix");
        return false;
    }
    alias[length - 1] = '\0';
    return true;
}

bool demangle(const AliasContext &c, int32_t useMangledNames) noexcept
{
    int32_t removed = 0;
    if (c.topicAlias->buffer == nullptr || !PRESParticipant_convertRosTopicToQuorvanTopic(
                                               c.topicAlias->buffer, &removed, c.topicAlias->maximum, c.topicName)) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE,
               "ROS topic name (%s) to Quorvan topic name", c.topicName);
        return false;
    }
    if (!removed) clearAlias(c.topicAlias);
    if (!copyInto(c.typeAlias, c.typeName)) {
        TA_LOG(ORX_LOG_BIT_ERROR, c.worker, kConfigure, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "type name");
        return false;
    }
    const bool namespaceRemoved = removeRosNamespace(c);
    const bool suffixRemoved = removeSuffix(c);
    if (!namespaceRemoved && !suffixRemoved) clearAlias(c.typeAlias);
    *c.useAlias = useMangledNames ? 0 : 1;
    return true;
}

void setLength(PRESSequenceString *alias) noexcept
{
    if (alias->buffer != nullptr && alias->buffer[0] != '\0') {
        alias->length = (uint32_t)strlen(alias->buffer) + 1;
    } else {
        alias->length = 0;
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsService_configureTopicAliasProperty(PRESParticipant *participant, PRESSequenceString *topicAlias,
                                                  PRESSequenceString *typeAlias, int32_t *useAlias, uint32_t objectId,
                                                  const PRESSequenceProperty *endpointProperties, const char *topicName,
                                                  const char *typeName, VRAKWorker *worker) noexcept
{
    if (isExemptKind(objectId)) return 1;
    const AliasContext c = {endpointProperties,
                            participant != nullptr ? &participant->property.propertyList : nullptr,
                            topicAlias,
                            typeAlias,
                            useAlias,
                            topicName != nullptr ? topicName : "",
                            typeName != nullptr ? typeName : "",
                            worker};
    int32_t interoperate = 0;
    int32_t demangleNames = 0;
    if (!readBoolean(c, PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, 0, &interoperate,
                     "topic alias enable property") ||
        !readBoolean(c, PRES_PS_ROS_DEMANGLE_PROPERTY, 0, &demangleNames, "demangling property")) {
        return 0;
    }
    if (!interoperate && !demangleNames) return 1;
    if (interoperate && demangleNames) {
        TA_LOG(ORX_LOG_BIT_ERROR, worker, kConfigure, ORX_LOG_CONFIG_FAILURE_TEMPLATE, "cannot enable both %s and %s",
               PRES_PS_ROS_ENABLE_INTEROPERABILITY_PROPERTY, PRES_PS_ROS_DEMANGLE_PROPERTY);
        return 0;
    }
    int32_t useMangledNames = 1;
    if (!readBoolean(c, PRES_PS_ROS_USE_MANGLED_NAMES_PROPERTY, 1, &useMangledNames, nullptr)) return 0;
    const bool ok = interoperate ? mangle(c, useMangledNames) : demangle(c, useMangledNames);
    if (!ok) return 0;
    setLength(topicAlias);
    setLength(typeAlias);
    return 1;
}
