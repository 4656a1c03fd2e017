/* Definitions of the builtin topic data's log templates, expanded from the
 * list in BuiltinLogTemplates.h. */
#include "disc/builtin/BuiltinLogTemplates.h"

ORX_EXTERN_C_BEGIN

#define DISC_BUILTIN_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
DISC_BUILTIN_LOG_TEMPLATE_LIST(DISC_BUILTIN_LOG_DEFINE_TEMPLATE)
#undef DISC_BUILTIN_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
