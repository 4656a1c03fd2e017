/* Definitions of the plug-in manager's log templates, expanded from the
 * list in PluggableLogTemplates.h. */
#include "disc/pluggable/PluggableLogTemplates.h"

ORX_EXTERN_C_BEGIN

#define DISC_PLUGGABLE_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
DISC_PLUGGABLE_LOG_TEMPLATE_LIST(DISC_PLUGGABLE_LOG_DEFINE_TEMPLATE)
#undef DISC_PLUGGABLE_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
