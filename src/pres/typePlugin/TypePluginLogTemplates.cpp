/* Definitions of the type plug-in log templates, expanded from the list in
 * TypePluginLogTemplates.h. */
#include "pres/typePlugin/TypePluginLogTemplates.h"

ORX_EXTERN_C_BEGIN

#define PRES_TYPEPLUGIN_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
PRES_TYPEPLUGIN_LOG_TEMPLATE_LIST(PRES_TYPEPLUGIN_LOG_DEFINE_TEMPLATE)
#undef PRES_TYPEPLUGIN_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
