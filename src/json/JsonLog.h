/* Submodule bits of the JSON module ORXJSONLog (module word
 * ORX_LOG_MODULE_JSON, 0x2F0000): the one place they are
 * written. Every call site of the module passes one of them with its level
 * bit; ORXJSONLog_g_submoduleMask filters on them. */
#ifndef json_JsonLog_h
#define json_JsonLog_h

#include "log/common/Log.h"

#define ORX_JSON_SUBMODULE_MASK_PARSER 0x1000u
#define ORX_JSON_SUBMODULE_MASK_BUILDER 0x2000u

#endif /* json_JsonLog_h */
