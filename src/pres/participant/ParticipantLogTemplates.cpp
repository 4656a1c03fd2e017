/* Definitions of the participant core's log templates, expanded from the
 * list in ParticipantLogTemplates.h. */
#include "pres/participant/ParticipantLogTemplates.h"

ORX_EXTERN_C_BEGIN

#define PRES_PARTICIPANT_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
PRES_PARTICIPANT_LOG_TEMPLATE_LIST(PRES_PARTICIPANT_LOG_DEFINE_TEMPLATE)
#undef PRES_PARTICIPANT_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
