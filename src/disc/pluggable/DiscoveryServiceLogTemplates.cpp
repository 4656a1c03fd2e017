/* Definitions of the discovery services' log templates, expanded from the
 * list in DiscoveryServiceLogTemplates.h. */
#include "disc/pluggable/DiscoveryServiceLogTemplates.h"

ORX_EXTERN_C_BEGIN

#define DISC_SERVICE_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
DISC_SERVICE_LOG_TEMPLATE_LIST(DISC_SERVICE_LOG_DEFINE_TEMPLATE)
#undef DISC_SERVICE_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
