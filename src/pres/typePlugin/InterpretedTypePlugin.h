/* Operations of type plug-ins whose types are described by TypeCodes and
 * run through the XCDR interpreter: the translation of configuration tokens
 * into encapsulation ids and the reading of the sample-assignability
 * properties handed to a type at attach time. */
#ifndef pres_typePlugin_InterpretedTypePlugin_h
#define pres_typePlugin_InterpretedTypePlugin_h

#include <stdint.h>

#include "osapi/Export.h"
#include "pres/typePlugin/TypePlugin.h"

#define PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_ENUM_VALUE \
    "dds.sample_assignability.accept_unknown_enum_value"
#define PRES_TYPEPLUGIN_PROPERTY_ACCEPT_UNKNOWN_UNION_DISCRIMINATOR \
    "dds.sample_assignability.accept_unknown_union_discriminator"
#define PRES_TYPEPLUGIN_PROPERTY_XTYPES_COMPLIANCE_MASK "dds.xtypes.compliance_mask"

ORX_EXTERN_C_BEGIN

/* How a deserialization treats values that the local type does not know. */
struct PRESTypePluginSampleAssignabilityProperty {
    uint8_t acceptUnknownEnumValue;          /* 0 or 1 */
    uint8_t acceptUnknownUnionDiscriminator; /* 0, 1 or 2 */
};

/* Translates a configuration token (case ignored) into an encapsulation id:
 * "ENCAPSULATION_ID_CDR_NATIVE" (1 on this little-endian build), the CDR and
 * CDR2 BE/LE/NATIVE names with or without the "DDS_" prefix (the CDR native
 * one only without it), or a number that fits 16 bits. 1 on success; 0 with
 * *id untouched and a logged "invalid encapsulation id" otherwise. */
ORXDllExport int32_t PRESTypePlugin_tokenToEncapsulationId(uint16_t *id, const char *token) ORX_NOEXCEPT;

/* Reads the assignability properties of list over defaults (or, when
 * defaults is null, over the values derived from the global XTypes
 * compliance mask: enum = bit 0x10; union discriminator = 0 without bit
 * 0x20, else 1 with bit 0x40, else 2). A property that is absent is taken
 * from "dds.xtypes.compliance_mask" when that is given. 1 on success; 0 on a
 * malformed value (logged), with *property untouched. */
ORXDllExport int32_t PRESTypePluginSampleAssignabilityProperty_initialize(
    struct PRESTypePluginSampleAssignabilityProperty *property,
    const struct PRESTypePluginAttributeList *list,
    const struct PRESTypePluginSampleAssignabilityProperty *defaults) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_typePlugin_InterpretedTypePlugin_h */
