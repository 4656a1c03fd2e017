/* Definitions of the simple discovery plug-ins' log templates, expanded
 * from the list in SdpLogTemplates.h. */
#include "disc/simple_discovery_plugin/SdpLogTemplates.h"

ORX_EXTERN_C_BEGIN

#define DISC_SDP_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
DISC_SDP_LOG_TEMPLATE_LIST(DISC_SDP_LOG_DEFINE_TEMPLATE)
#undef DISC_SDP_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
