/* What the files of the OS layer's utility module share. */
#ifndef osapi_utility_Utility_impl_h
#define osapi_utility_Utility_impl_h

/* Submodule bit of the utility module under ORXOsapiLog. */
#ifndef ORX_OSAPI_SUBMODULE_MASK_UTILITY
#define ORX_OSAPI_SUBMODULE_MASK_UTILITY 0x1u
#endif

#endif /* osapi_utility_Utility_impl_h */
