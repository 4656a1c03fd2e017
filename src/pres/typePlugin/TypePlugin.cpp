/* Accessors of the type plug-in record, encapsulation-id names, the
 * attribute-list helpers and the ordering of snapshot topic-query records.
 * Stateless. */
#include "pres/typePlugin/TypePlugin.h"

#include <string.h>
#include <strings.h>

#include "log/common/LogTemplates.h"
#include "osapi/utility/Stdio.h"
#include "pres/PresLog.h"
#include "pres/common/PropertyList.h"

void PRESTypePlugin_copy(struct PRESTypePlugin *destination, const struct PRESTypePlugin *source) noexcept
{
    *destination = *source;
}

void *PRESTypePlugin_getUserData(const struct PRESTypePlugin *plugin) noexcept { return plugin->userData; }

void PRESTypePlugin_setUserData(struct PRESTypePlugin *plugin, void *value) noexcept { plugin->userData = value; }

const char *PRESTypePlugin_getEndpointTypeName(const struct PRESTypePlugin *plugin) noexcept
{
    return plugin->endpointTypeName;
}

const char *PRESTypePlugin_getEncapsulationIdName(uint16_t encapsulationId) noexcept
{
    static const char *const kNames[] = {"CDR_BE",  "CDR_LE",  "PL_CDR_BE", "PL_CDR_LE", nullptr,      nullptr,
                                         "CDR2_BE", "CDR2_LE", "D_CDR2_BE", "D_CDR2_LE", "PL_CDR2_BE", "PL_CDR2_LE"};
    if (encapsulationId < sizeof(kNames) / sizeof(kNames[0]) && kNames[encapsulationId] != nullptr) {
        return kNames[encapsulationId];
    }
    return "Unknown Encapsulation ID";
}

uint32_t PRESTypePluginAttributeListHelper_getLength(const struct PRESTypePluginAttributeList *list) noexcept
{
    return list->length;
}

struct PRESProperty *
PRESTypePluginAttributeListHelper_getPropertyArray(const struct PRESTypePluginAttributeList *list) noexcept
{
    return list->properties;
}

const char *PRESTypePluginAttributeListHelper_getPropertyValue(const struct PRESTypePluginAttributeList *list,
                                                               const char *name) noexcept
{
    if (list == nullptr || name == nullptr || list->properties == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < list->length; ++i) {
        const struct PRESProperty *property = &list->properties[i];
        if (property->name != nullptr && strcmp(property->name, name) == 0) {
            return property->value;
        }
    }
    return nullptr;
}

int32_t PRESTypePluginAttributeListHelper_getPropertyValueAsBool(int32_t *result,
                                                                 const struct PRESTypePluginAttributeList *list,
                                                                 const char *name) noexcept
{
    const char *value = PRESTypePluginAttributeListHelper_getPropertyValue(list, name);
    if (value == nullptr) {
        return -1;
    }
    if (strcasecmp(value, "true") == 0 || strcasecmp(value, "yes") == 0 || strcmp(value, "1") == 0) {
        *result = 1;
        return 0;
    }
    if (strcasecmp(value, "false") == 0 || strcasecmp(value, "no") == 0 || strcmp(value, "0") == 0) {
        *result = 0;
        return 0;
    }
    return 1;
}

int32_t PRESTypePluginAttributeListHelper_getPropertyValueAsInt(int32_t *result,
                                                                const struct PRESTypePluginAttributeList *list,
                                                                const char *name) noexcept
{
    const char *value = PRESTypePluginAttributeListHelper_getPropertyValue(list, name);
    if (value == nullptr) {
        return -1;
    }
    if (strcmp(value, "LENGTH_UNLIMITED") == 0 || strcmp(value, "DDS_LENGTH_UNLIMITED") == 0) {
        *result = -1;
        return 0;
    }
    const char *end = nullptr;
    int32_t converted = 0;
    if (value[0] == '\0' || !ORXOsapiUtility_strtolWithBase(value, &end, &converted, 0, 0) || end == nullptr ||
        *end != '\0') {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__,
                    ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss, "property", value);
        return 1;
    }
    *result = converted;
    return 0;
}

int32_t PRESWriterHistoryDriver_compareSnapshotTopicQueryInfo(const void *left, const void *right) noexcept
{
    uint32_t leftWords[8];
    uint32_t rightWords[8];
    memcpy(leftWords, left, sizeof(leftWords));
    memcpy(rightWords, right, sizeof(rightWords));
    for (int i = 0; i < 8; ++i) {
        if (leftWords[i] != rightWords[i]) {
            return leftWords[i] > rightWords[i] ? 1 : -1;
        }
    }
    return 0;
}
