/* What the files of the OS layer's utility module share. */
#ifndef osapi_utility_Utility_impl_h
#define osapi_utility_Utility_impl_h

#include "osapi/OsapiLog.h"

#endif /* osapi_utility_Utility_impl_h */
