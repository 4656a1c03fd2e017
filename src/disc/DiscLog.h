/* Submodule bits of the discovery module DISCLog (module word
 * ORX_LOG_MODULE_DISC, 0xC0000) and its call-site shorthands. Every DISC call
 * site passes one of the bits with its level bit; DISCLog_g_submoduleMask
 * filters on them. */
#ifndef disc_DiscLog_h
#define disc_DiscLog_h

#include "log/common/Log.h"
#include "osapi/utility/RateLimiter.h"

#define DISC_SUBMODULE_MASK_BUILTIN 0x1u
#define DISC_SUBMODULE_MASK_PLUGGABLE 0x2u
#define DISC_SUBMODULE_MASK_SDP 0x4u

#define DISCLog_msg(LEVEL, SUB, METHOD, TMPL, ...)                                                                     \
    ORXLog_msg(DISCLog, ORX_LOG_MODULE_DISC, (LEVEL), (SUB), NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISCLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                                        \
    ORXLog_paramMsg(DISCLog, ORX_LOG_MODULE_DISC, (LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* The same for lines about refused input from a peer (a malformed or
 * refused announcement): rate limited with every other receive path, the
 * first line after a quiet spell telling how many were left out. */
#define DISCLog_malformedMsg(LEVEL, SUB, METHOD, TMPL, ...)                                                            \
    ORXLog_malformedInputMsg(DISCLog, ORX_LOG_MODULE_DISC, (LEVEL), (SUB), NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define DISCLog_malformedParamMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                               \
    ORXLog_malformedInputParamMsg(DISCLog, ORX_LOG_MODULE_DISC, (LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT),      \
                                  ##__VA_ARGS__)

#endif /* disc_DiscLog_h */
