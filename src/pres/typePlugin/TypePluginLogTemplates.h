/* The log templates of the type plug-in helpers, written once in the list
 * below (name, id, text) and expanded into declarations here and definitions
 * in TypePluginLogTemplates.cpp. */
#ifndef pres_typePlugin_TypePluginLogTemplates_h
#define pres_typePlugin_TypePluginLogTemplates_h

#include "log/Export.h"
#include "log/common/Log.h"

#define PRES_TYPEPLUGIN_LOG_TEMPLATE_LIST(X)                                                                           \
    X(PRES_LOG_PRES_TYPE_PLUGIN_BAD_ALIGNMENT_d, 0x20D1200u, "parameter not aligned to %d\n")                          \
    X(PRES_LOG_INCONSISTENT_VALUE_s, 0x20D1201u, "inconsistent value: %s\n")                                           \
    X(PRES_LOG_INCONSISTENT_VALUE_ss, 0x20D1202u, "inconsistent values: %s and %s\n")                                  \
    X(PRES_LOG_INVALID_PROPERTY_s, 0x20D1203u, "invalid property %s\n")

ORX_EXTERN_C_BEGIN

#define PRES_TYPEPLUGIN_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT) extern ORXDllVariable const struct ORXLogMessage NAME[1];
PRES_TYPEPLUGIN_LOG_TEMPLATE_LIST(PRES_TYPEPLUGIN_LOG_DECLARE_TEMPLATE)
#undef PRES_TYPEPLUGIN_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* pres_typePlugin_TypePluginLogTemplates_h */
