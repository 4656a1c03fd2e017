/* Submodule bits of the advanced logger ADVLOGLog (module word
 * ORX_LOG_MODULE_ADVLOG, 0x50000): the one place they are
 * written. Every call site of the module passes one of them with its level
 * bit; ADVLOGLog_g_submoduleMask filters on them. */
#ifndef advlog_AdvlogLog_h
#define advlog_AdvlogLog_h

#include "log/common/Log.h"

#define ADVLOG_SUBMODULE_MASK_LOGGER 0x02u

#endif /* advlog_AdvlogLog_h */
