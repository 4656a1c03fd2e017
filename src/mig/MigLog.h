/* Submodule bits of the RTPS message module MIGLog (module word
 * ORX_LOG_MODULE_MIG, 0xA0000). Every MIG call site passes one of them with
 * its level bit; MIGLog_g_submoduleMask filters on them. */
#ifndef mig_MigLog_h
#define mig_MigLog_h

#include "log/common/Log.h"

#define MIG_SUBMODULE_MASK_RTPS 0x1u
#define MIG_SUBMODULE_MASK_INTERPRETER 0x2u
#define MIG_SUBMODULE_MASK_GENERATOR 0x4u

/* Shorthands for a MIG log call at a level with a submodule bit. */
#define MIGLog_msg(LEVEL, SUB, METHOD, TMPL, ...)                                                                      \
    ORXLog_msg(MIGLog, ORX_LOG_MODULE_MIG, (LEVEL), (SUB), NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define MIGLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                                         \
    ORXLog_paramMsg(MIGLog, ORX_LOG_MODULE_MIG, (LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

#endif /* mig_MigLog_h */
