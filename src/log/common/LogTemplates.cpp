/* The shared templates' definitions, expanded from the lists in
 * LogTemplates.h (the one place their names, ids and texts are written). */
#include "log/common/Log.h"

ORX_EXTERN_C_BEGIN

#define ORX_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
ORX_LOG_WORD_TEMPLATE_LIST(ORX_LOG_DEFINE_TEMPLATE)
ORX_LOG_FORMATTED_TEMPLATE_LIST(ORX_LOG_DEFINE_TEMPLATE)
#undef ORX_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
