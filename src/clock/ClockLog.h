/* Submodule bits of the clock module ORXClockLog (module word
 * ORX_LOG_MODULE_CLOCK, 0x30000): the one place they are
 * written. Every call site of the module passes one of them with its level
 * bit; ORXClockLog_g_submoduleMask filters on them. */
#ifndef clock_ClockLog_h
#define clock_ClockLog_h

#include "log/common/Log.h"

#define ORX_CLOCK_SUBMODULE_MASK_SYSTEM 0x01u /* system and mock clocks */
#define ORX_CLOCK_SUBMODULE_MASK_HIGH_RESOLUTION 0x02u
#define ORX_CLOCK_SUBMODULE_MASK_MONOTONIC 0x04u
#define ORX_CLOCK_SUBMODULE_MASK_INFRASTRUCTURE 0x08u /* overhead and spin measures */

#endif /* clock_ClockLog_h */
