/* The shared slot operations of writer-history plug-ins. */
#include "writer_history/common/WriterHistoryPlugin.h"

int32_t ZEPH_WriterHistory_Plugin_unsupported(void) ORX_NOEXCEPT { return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED; }

int32_t ZEPH_WriterHistory_Plugin_noOp(void) ORX_NOEXCEPT { return ZEPH_WRITERHISTORY_RETCODE_OK; }
