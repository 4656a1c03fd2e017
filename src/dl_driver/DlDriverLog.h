/* Submodule bits of the driver layer DLDRIVERLog (module word
 * ORX_LOG_MODULE_DLDRIVER, 0x150000): the one place they are
 * written. Every call site of the module passes one of them with its level
 * bit; DLDRIVERLog_g_submoduleMask filters on them. */
#ifndef dl_driver_DlDriverLog_h
#define dl_driver_DlDriverLog_h

#include "log/common/Log.h"

#define DLDRIVER_SUBMODULE_MASK_SETUP 0x1000u
#define DLDRIVER_SUBMODULE_MASK_ODBC 0x2000u

#endif /* dl_driver_DlDriverLog_h */
