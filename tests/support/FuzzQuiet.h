/* Fuzz targets feed malformed input by the million: every module's log
 * masks are cleared in LLVMFuzzerInitialize so refusals cost no output; a
 * target that fuzzes the composing of lines keeps the masks and drops only
 * the output. */
#ifndef tests_support_FuzzQuiet_h
#define tests_support_FuzzQuiet_h

#include "log/common/Log.h"
#include "support/LogCapture.h"

inline void zephFuzzQuietLog()
{
#define ZEPH_FUZZ_QUIET(P) P##_setBitmaps(0u, 0u);
    ORX_LOG_MODULE_TABLE(ZEPH_FUZZ_QUIET)
#undef ZEPH_FUZZ_QUIET
}

/* Lines are still composed in full; only their output is dropped. */
inline void zephFuzzDropLogOutput() { ORXLog_registerOnMessageMethod(logtest::discardHook); }

/* The LLVMFuzzerInitialize of a target whose only set-up is quiet logs. */
#define ZEPH_FUZZ_QUIET_INITIALIZE()                                                                                   \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                                               \
    {                                                                                                                  \
        zephFuzzQuietLog();                                                                                            \
        return 0;                                                                                                      \
    }

#endif /* tests_support_FuzzQuiet_h */
