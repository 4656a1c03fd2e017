/* Submodule bits of the event module ORXEventLog (module word
 * ORX_LOG_MODULE_EVENT, 0x60000) and its call-site shorthands. */
#ifndef event_EventLog_h
#define event_EventLog_h

#include "log/common/Log.h"

#define ORX_EVENT_SUBMODULE_MASK_POLLED_TIMER 0x1u
#define ORX_EVENT_SUBMODULE_MASK_SMART_TIMER 0x2u
#define ORX_EVENT_SUBMODULE_MASK_GENERATOR 0x4u
#define ORX_EVENT_SUBMODULE_MASK_ACTIVE_DATABASE 0x20u
#define ORX_EVENT_SUBMODULE_MASK_JOB_DISPATCHER 0x40u

#define ORXEventLog_msg(LEVEL, SUB, WORKER, METHOD, TMPL, ...)                                                         \
    ORXLog_msg(ORXEventLog, ORX_LOG_MODULE_EVENT, (LEVEL), (SUB), (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define ORXEventLog_paramMsg(LEVEL, SUB, WORKER, METHOD, TMPL, FORMAT, ...)                                            \
    ORXLog_paramMsg(ORXEventLog, ORX_LOG_MODULE_EVENT, (LEVEL), (SUB), (WORKER), (METHOD), (TMPL), (FORMAT),           \
                    ##__VA_ARGS__)

#endif /* event_EventLog_h */
