/* Submodule bits of the discovery module DISCLog (module word
 * ORX_LOG_MODULE_DISC, 0xC0000) and its call-site shorthands. Every DISC call
 * site passes one of the bits with its level bit; DISCLog_g_submoduleMask
 * filters on them. */
#ifndef disc_DiscLog_h
#define disc_DiscLog_h

#include "log/common/Log.h"

#define DISC_SUBMODULE_MASK_BUILTIN 0x1u
#define DISC_SUBMODULE_MASK_PLUGGABLE 0x2u
#define DISC_SUBMODULE_MASK_SDP 0x4u

#define DISCLog_msg(LEVEL, SUB, METHOD, TMPL, ...)                                                                     \
    ORXLog_msg(DISCLog, ORX_LOG_MODULE_DISC, (LEVEL), (SUB), NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISCLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                                        \
    ORXLog_paramMsg(DISCLog, ORX_LOG_MODULE_DISC, (LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

#endif /* disc_DiscLog_h */
