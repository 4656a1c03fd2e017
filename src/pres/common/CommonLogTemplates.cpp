/* Definitions of the common values' log templates, expanded from the list in
 * CommonLogTemplates.h. */
#include "pres/common/CommonLogTemplates.h"

ORX_EXTERN_C_BEGIN

#define PRES_COMMON_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
PRES_COMMON_LOG_TEMPLATE_LIST(PRES_COMMON_LOG_DEFINE_TEMPLATE)
#undef PRES_COMMON_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
