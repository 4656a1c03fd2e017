/* Encapsulation tokens and sample-assignability properties of interpreted
 * type plug-ins. Stateless. */
#include "pres/typePlugin/InterpretedTypePlugin.h"

#include <strings.h>

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "vrak/string/String.h"
#include "xcdr/interpreter/Interpreter.h"

namespace zeph::pres::detail {
namespace {

struct EncapsulationToken {
    const char *token;
    uint16_t id;
};

const EncapsulationToken kEncapsulationTokens[] = {
    {"ENCAPSULATION_ID_CDR_NATIVE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_NATIVE},
    {"DDS_ENCAPSULATION_ID_CDR_BE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE},
    {"ENCAPSULATION_ID_CDR_BE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE},
    {"DDS_ENCAPSULATION_ID_CDR_LE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE},
    {"ENCAPSULATION_ID_CDR_LE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE},
    {"DDS_ENCAPSULATION_ID_CDR2_NATIVE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_NATIVE},
    {"ENCAPSULATION_ID_CDR2_NATIVE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_NATIVE},
    {"DDS_ENCAPSULATION_ID_CDR2_BE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE},
    {"ENCAPSULATION_ID_CDR2_BE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE},
    {"DDS_ENCAPSULATION_ID_CDR2_LE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE},
    {"ENCAPSULATION_ID_CDR2_LE", PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE},
};

uint8_t enumValueFromMask(uint32_t mask)
{
    return (mask & 0x10u) != 0 ? 1 : 0;
}

uint8_t unionDiscriminatorFromMask(uint32_t mask)
{
    if ((mask & 0x20u) == 0) {
        return 0;
    }
    return (mask & 0x40u) != 0 ? 1 : 2;
}

/* -1 absent, 0 read, 1 malformed (logged). */
int32_t readEnumProperty(const PRESTypePluginAttributeList *list, uint8_t *value)
{
    int32_t flag = 0;
    const int32_t status = PRESTypePluginAttributeListHelper_getPropertyValueAsBool(
        &flag, list, PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE);
    if (status == 0) {
        *value = (uint8_t)flag;
    } else if (status == 1) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                    "PRESTypePluginSampleAssignabilityProperty_initialize", ORX_LOG_ANY_s,
                    "unexpected property value for " PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE
                    " property");
    }
    return status;
}

/* A boolean word, or else one of the integers 0, 1, 2. */
int32_t readUnionProperty(const PRESTypePluginAttributeList *list, uint8_t *value)
{
    int32_t number = 0;
    int32_t status = PRESTypePluginAttributeListHelper_getPropertyValueAsBool(
        &number, list, PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR);
    if (status == 1) {
        status = PRESTypePluginAttributeListHelper_getPropertyValueAsInt(
            &number, list, PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR);
        if (status == 0 && (number < 0 || number > 2)) {
            status = 1;
        }
        if (status != 0) {
            PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN,
                        "PRESTypePluginSampleAssignabilityProperty_initialize", ORX_LOG_ANY_s,
                        "unexpected property value for "
                        PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR " property");
            return 1;
        }
    }
    if (status == 0) {
        *value = (uint8_t)number;
    }
    return status;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESTypePlugin_tokenToEncapsulationId(uint16_t *id, const char *token) noexcept
{
    if (token == nullptr) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__, ORX_LOG_CREATION_FAILURE_s,
                    "invalid encapsulation id");
        return 0;
    }
    for (const EncapsulationToken &entry : kEncapsulationTokens) {
        if (strcasecmp(token, entry.token) == 0) {
            *id = entry.id;
            return 1;
        }
    }
    uint16_t number = 0;
    if (!VRAKString_strToUnsignedShort(token, &number)) {
        PRESLog_msg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__, ORX_LOG_CREATION_FAILURE_s,
                    "invalid encapsulation id");
        return 0;
    }
    *id = number;
    return 1;
}

int32_t PRESTypePluginSampleAssignabilityProperty_initialize(
    struct PRESTypePluginSampleAssignabilityProperty *property, const struct PRESTypePluginAttributeList *list,
    const struct PRESTypePluginSampleAssignabilityProperty *defaults) noexcept
{
    struct PRESTypePluginSampleAssignabilityProperty result;
    if (defaults != nullptr) {
        result = *defaults;
    } else {
        const uint32_t mask = ORXXCdrInterpreter_getGlobalXtypeComplianceMask();
        result.acceptUnknownEnumValue = enumValueFromMask(mask);
        result.acceptUnknownUnionDiscriminator = unionDiscriminatorFromMask(mask);
    }
    const int32_t enumStatus = readEnumProperty(list, &result.acceptUnknownEnumValue);
    if (enumStatus == 1) {
        return 0;
    }
    const int32_t unionStatus = readUnionProperty(list, &result.acceptUnknownUnionDiscriminator);
    if (unionStatus == 1) {
        return 0;
    }
    if (enumStatus != 0 || unionStatus != 0) {
        int32_t mask = 0;
        const int32_t maskStatus = PRESTypePluginAttributeListHelper_getPropertyValueAsInt(
            &mask, list, PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK);
        if (maskStatus == 1) {
            PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_TYPE_PLUGIN, __func__,
                             ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s property",
                             PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK);
            return 0;
        }
        if (maskStatus == 0) {
            if (enumStatus != 0) {
                result.acceptUnknownEnumValue = enumValueFromMask((uint32_t)mask);
            }
            if (unionStatus != 0) {
                result.acceptUnknownUnionDiscriminator = unionDiscriminatorFromMask((uint32_t)mask);
            }
        }
    }
    *property = result;
    return 1;
}
