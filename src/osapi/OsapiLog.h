/* Submodule bits of the OS layer ORXOsapiLog (module word
 * ORX_LOG_MODULE_OSAPI, 0x20000): the one place they are
 * written. Every call site of the module passes one of them with its level
 * bit; ORXOsapiLog_g_submoduleMask filters on them. */
#ifndef osapi_OsapiLog_h
#define osapi_OsapiLog_h

#include "log/common/Log.h"

#define ORX_OSAPI_SUBMODULE_MASK_UTILITY 0x1u
#define ORX_OSAPI_SUBMODULE_MASK_MEMORY 0x2u
#define ORX_OSAPI_SUBMODULE_MASK_SOCKET 0x4u
#define ORX_OSAPI_SUBMODULE_MASK_SEMAPHORE 0x8u
#define ORX_OSAPI_SUBMODULE_MASK_THREAD 0x10u
#define ORX_OSAPI_SUBMODULE_MASK_PROCESS 0x20u
#define ORX_OSAPI_SUBMODULE_MASK_SHARED_MEMORY 0x40u
#define ORX_OSAPI_SUBMODULE_MASK_THREAD_FACTORY 0x80u
#define ORX_OSAPI_SUBMODULE_MASK_LIBRARY 0x100u
#define ORX_OSAPI_SUBMODULE_MASK_COMPRESSION 0x200u
#define ORX_OSAPI_SUBMODULE_MASK_CONTEXT 0x400u
#define ORX_OSAPI_SUBMODULE_MASK_HASH 0x800u
#define ORX_OSAPI_SUBMODULE_MASK_RWLOCK 0x1000u

#endif /* osapi_OsapiLog_h */
