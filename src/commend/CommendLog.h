/* Submodule bits of the protocol module COMMENDLog (module word
 * ORX_LOG_MODULE_COMMEND, 0xB0000). Every COMMEND call site passes one of
 * them with its level bit; COMMENDLog_g_submoduleMask filters on them. */
#ifndef commend_CommendLog_h
#define commend_CommendLog_h

#include "log/common/Log.h"

#define COMMEND_SUBMODULE_MASK_FRAGMENTED_SAMPLE_TABLE 0x1u
#define COMMEND_SUBMODULE_MASK_FACADE 0x2u
#define COMMEND_SUBMODULE_MASK_PASSIVE_FACADE 0x4u
#define COMMEND_SUBMODULE_MASK_ACTIVE_FACADE 0x8u
#define COMMEND_SUBMODULE_MASK_BEW 0x10u
#define COMMEND_SUBMODULE_MASK_BER 0x20u
#define COMMEND_SUBMODULE_MASK_SRW 0x40u
#define COMMEND_SUBMODULE_MASK_SRR 0x80u
#define COMMEND_SUBMODULE_MASK_ANONW 0x100u
#define COMMEND_SUBMODULE_MASK_ANONR 0x200u

/* Shorthands for a COMMEND log call at a level with a submodule bit, made
 * for WORKER (a VRAKWorker pointer, or NULL where none is at hand), whose
 * activity categories let the line through where the masks hold it back.
 * This module passes its submodule bit where the others pass their module
 * word. */
#define COMMENDLog_workerMsg(LEVEL, SUB, WORKER, METHOD, TMPL, ...)                                                    \
    ORXLog_msg(COMMENDLog, (SUB), (LEVEL), (SUB), (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define COMMENDLog_workerParamMsg(LEVEL, SUB, WORKER, METHOD, TMPL, FORMAT, ...)                                       \
    ORXLog_paramMsg(COMMENDLog, (SUB), (LEVEL), (SUB), (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)
#define COMMENDLog_msg(LEVEL, SUB, METHOD, TMPL, ...)                                                                  \
    COMMENDLog_workerMsg((LEVEL), (SUB), NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define COMMENDLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                                     \
    COMMENDLog_workerParamMsg((LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

#endif /* commend_CommendLog_h */
