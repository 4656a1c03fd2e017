/* The message template record on its own, so that a public header can
 * declare its module's templates (arrays of one record, complete in C too)
 * without including the whole log interface. */
#ifndef log_common_LogMessage_h
#define log_common_LogMessage_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

/* A message template: id and printf format. */
struct ORXLogMessage {
    uint32_t id;
    const char *text;
};

ORX_EXTERN_C_END

#endif /* log_common_LogMessage_h */
