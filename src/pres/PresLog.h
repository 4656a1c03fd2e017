/* Submodule bits of the presentation module PRESLog (module word
 * ORX_LOG_MODULE_PRES, 0xD0000). Every PRES call site passes one of them with
 * its level bit; PRESLog_g_submoduleMask filters on them. */
#ifndef pres_PresLog_h
#define pres_PresLog_h

#include "log/common/Log.h"

#define PRES_SUBMODULE_MASK_COMMON 0x1u
#define PRES_SUBMODULE_MASK_PARTICIPANT 0x2u
#define PRES_SUBMODULE_MASK_CONDITION 0x4u
#define PRES_SUBMODULE_MASK_WAITSET 0x8u
#define PRES_SUBMODULE_MASK_TOPIC 0x10u
#define PRES_SUBMODULE_MASK_TYPE_PLUGIN 0x20u
#define PRES_SUBMODULE_MASK_WRITER_HISTORY_DRIVER 0x40u
#define PRES_SUBMODULE_MASK_READER_QUEUE 0x80u
#define PRES_SUBMODULE_MASK_COLLATOR 0x100u
#define PRES_SUBMODULE_MASK_PS_SERVICE 0x200u
#define PRES_SUBMODULE_MASK_PS_WRITER 0x400u
#define PRES_SUBMODULE_MASK_PS_READER 0x800u
#define PRES_SUBMODULE_MASK_LIVELINESS 0x1000u
#define PRES_SUBMODULE_MASK_LOCATOR_PING 0x2000u
#define PRES_SUBMODULE_MASK_SECURITY 0x4000u
#define PRES_SUBMODULE_MASK_PARTICIPANT_CHANNEL 0x8000u
#define PRES_SUBMODULE_MASK_TYPE_LOOKUP 0x10000u
#define PRES_SUBMODULE_MASK_CONTENT_FILTER 0x20000u
#define PRES_SUBMODULE_MASK_EVENT_THREAD 0x40000u

/* Shorthands for a PRES log call at a level with a submodule bit, made for
 * WORKER (a VRAKWorker pointer, or NULL where none is at hand). */
#define PRESLog_workerMsg(LEVEL, SUB, WORKER, METHOD, TMPL, ...)                                                       \
    ORXLog_msg(PRESLog, ORX_LOG_MODULE_PRES, (LEVEL), (SUB), (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define PRESLog_workerParamMsg(LEVEL, SUB, WORKER, METHOD, TMPL, FORMAT, ...)                                          \
    ORXLog_paramMsg(PRESLog, ORX_LOG_MODULE_PRES, (LEVEL), (SUB), (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
#define PRESLog_msg(LEVEL, SUB, METHOD, TMPL, ...)                                                                     \
    PRESLog_workerMsg((LEVEL), (SUB), NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define PRESLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                                        \
    PRESLog_workerParamMsg((LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

#endif /* pres_PresLog_h */
