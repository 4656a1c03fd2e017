/* Fuzz targets feed malformed input by the million: every module's log
 * masks are cleared in LLVMFuzzerInitialize so refusals cost no output. */
#ifndef tests_support_FuzzQuiet_h
#define tests_support_FuzzQuiet_h

#include "log/common/Log.h"

inline void zephFuzzQuietLog()
{
#define ZEPH_FUZZ_QUIET(P) P##_setBitmaps(0u, 0u);
    ORX_LOG_MODULE_TABLE(ZEPH_FUZZ_QUIET)
#undef ZEPH_FUZZ_QUIET
}

#endif /* tests_support_FuzzQuiet_h */
