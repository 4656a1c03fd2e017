/* The worker of the COMMEND module's own log lines (the protocol services,
 * the facades and their helpers, the fragmented-sample table).
 *
 * Every log macro of the module takes the calling thread's VRAKWorker as
 * its argument after the level: with a worker, the line also goes out when
 * the worker's activity categories meet the level's category mask
 * (ORXLog_isOn); with NULL, in a helper that runs without one, the masks
 * alone decide. */
#ifndef commend_CommendServiceLog_impl_h
#define commend_CommendServiceLog_impl_h

#include "commend/CommendLog.h"

/* COMMENDLog_msg and COMMENDLog_paramMsg made for WORKER. */
#define COMMENDServiceLog_msg(LEVEL, WORKER, SUB, METHOD, TMPL, ...)                                                   \
    COMMENDLog_workerMsg((LEVEL), (SUB), (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define COMMENDServiceLog_paramMsg(LEVEL, WORKER, SUB, METHOD, TMPL, FORMAT, ...)                                      \
    COMMENDLog_workerParamMsg((LEVEL), (SUB), (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

#endif /* commend_CommendServiceLog_impl_h */
