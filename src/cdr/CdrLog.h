/* Submodule bits of the CDR module ORXCdrLog (module word
 * ORX_LOG_MODULE_CDR, 0x70000): the one place they are
 * written. Every call site of the module passes one of them with its level
 * bit; ORXCdrLog_g_submoduleMask filters on them. */
#ifndef cdr_CdrLog_h
#define cdr_CdrLog_h

#include "log/common/Log.h"

#define ORX_CDR_SUBMODULE_MASK_PRINT 0x1u /* the value printers: the stream bit */
#define ORX_CDR_SUBMODULE_MASK_STREAM 0x1u
#define ORX_CDR_SUBMODULE_MASK_TYPECODE 0x2u
#define ORX_CDR_SUBMODULE_MASK_TYPEOBJECT 0x4u

#endif /* cdr_CdrLog_h */
