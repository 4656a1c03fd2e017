/* What the writer-history driver's files share: its log macros, which log
 * under the driver's submodule bit with the calling worker. */
#ifndef pres_writerHistoryDriver_WriterHistoryDriver_impl_h
#define pres_writerHistoryDriver_WriterHistoryDriver_impl_h

#include "pres/PresLog.h"

#define WHD_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                     \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_WRITER_HISTORY_DRIVER, (WORKER), (METHOD), (TMPL), \
                      ##__VA_ARGS__)
#define WHD_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                 \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_WRITER_HISTORY_DRIVER, (WORKER), (METHOD), (TMPL), \
                           (FORMAT), ##__VA_ARGS__)

#endif /* pres_writerHistoryDriver_WriterHistoryDriver_impl_h */
