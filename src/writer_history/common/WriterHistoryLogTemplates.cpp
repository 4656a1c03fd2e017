/* Definitions of the writer history's own log templates, expanded from the
 * list in WriterHistoryLogTemplates.h. */
#include "writer_history/common/WriterHistoryLogTemplates.h"

ORX_EXTERN_C_BEGIN

#define ZEPH_WRITER_HISTORY_LOG_DEFINE_TEMPLATE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};
ZEPH_WRITER_HISTORY_LOG_TEMPLATE_LIST(ZEPH_WRITER_HISTORY_LOG_DEFINE_TEMPLATE)
#undef ZEPH_WRITER_HISTORY_LOG_DEFINE_TEMPLATE

ORX_EXTERN_C_END
