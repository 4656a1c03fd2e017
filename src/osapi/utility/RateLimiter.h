/* Rate limiting of log lines for malformed input.
 *
 * Input from the network, files or peers costs one log line when it is
 * refused; a peer sending garbage at line rate must not turn that into a
 * flood. A limiter admits at most `burst` lines per `periodNs` (a fixed
 * window) and counts the ones it refuses; the first line admitted in a new
 * window receives the count refused since the last admitted one, so the
 * caller can say how many it left out.
 *
 * Every receive path shares ORXOsapiRateLimiter_g_malformedInput (10 lines
 * per second), so garbage on many paths at once still costs 10 lines a
 * second. A limiter may be called from any thread: its state is one 64-bit
 * word changed by compare-and-swap, plus a counter of refused lines.
 */
#ifndef osapi_utility_RateLimiter_h
#define osapi_utility_RateLimiter_h

#include <stdint.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "log/Export.h"

#define ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST 10u
#define ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_PERIOD_NS UINT64_C(1000000000)

ORX_EXTERN_C_BEGIN

struct ORXOsapiRateLimiter {
    uint32_t burst;    /* lines admitted per window; 0 admits none */
    uint64_t periodNs; /* window length in nanoseconds, above 0 */
    uint64_t state;    /* window number << 24 | lines admitted in it */
    uint64_t refused;  /* lines refused since the last admitted one */
};

#define ORX_OSAPI_RATE_LIMITER_INITIALIZER(BURST, PERIOD_NS)                                                           \
    {                                                                                                                  \
        (BURST), (PERIOD_NS), 0, 0                                                                                     \
    }

/* The limiter every receive path uses for its malformed-input lines. */
extern ORXDllVariable struct ORXOsapiRateLimiter ORXOsapiRateLimiter_g_malformedInput;

/* 1 when a line may be written at monotonic time nowNs, else 0 (and the
 * line is counted as refused). On 1, *refusedOut (when not null) receives
 * the lines refused since the previous admitted one. */
ORXDllExport int32_t ORXOsapiRateLimiter_admitAt(struct ORXOsapiRateLimiter *self, uint64_t nowNs,
                                                 uint64_t *refusedOut) ORX_NOEXCEPT;
/* The same at the current monotonic time. */
ORXDllExport int32_t ORXOsapiRateLimiter_admit(struct ORXOsapiRateLimiter *self, uint64_t *refusedOut) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* The gate of the two calls below: the masks are tested first, then
 * ORXOsapiRateLimiter_g_malformedInput; the first line admitted after refused
 * ones is preceded by a line telling how many were left out. */
#define ORXLog_malformedInputGate_(PREFIX, MODWORD, LEVEL, SUB, WORKER, METHOD, PRINT)                                 \
    do {                                                                                                               \
        if (ORXLog_isOn(PREFIX##_g_instrumentationMask, PREFIX##_g_submoduleMask, (LEVEL), (SUB), (WORKER))) {         \
            uint64_t orxRefused_ = 0;                                                                                  \
            if (ORXOsapiRateLimiter_admit(&ORXOsapiRateLimiter_g_malformedInput, &orxRefused_)) {                      \
                if (orxRefused_ > 0) {                                                                                 \
                    ORXLogMessageParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), (MODWORD), __FILE__,    \
                                                             __LINE__, (METHOD), ORX_LOG_FAILURE_TEMPLATE,             \
                                                             "%llu lines about malformed input left out",              \
                                                             (unsigned long long)orxRefused_);                         \
                }                                                                                                      \
                PRINT;                                                                                                 \
            }                                                                                                          \
        }                                                                                                              \
    } while (0)

/* A template call (as ORXLog_msg) about refused outside input, rate-limited. */
#define ORXLog_malformedInputMsg(PREFIX, MODWORD, LEVEL, SUB, WORKER, METHOD, TMPL, ...)                               \
    ORXLog_malformedInputGate_(PREFIX, MODWORD, LEVEL, SUB, WORKER, METHOD,                                            \
                               ORXLogMessage_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), (MODWORD), __FILE__,    \
                                                             __LINE__, (METHOD), (TMPL), ##__VA_ARGS__))

/* A word-template call (as ORXLog_paramMsg) about refused outside input,
 * rate-limited. */
#define ORXLog_malformedInputParamMsg(PREFIX, MODWORD, LEVEL, SUB, WORKER, METHOD, TMPL, FORMAT, ...)                  \
    ORXLog_malformedInputGate_(PREFIX, MODWORD, LEVEL, SUB, WORKER, METHOD,                                            \
                               ORXLogMessageParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), (MODWORD),   \
                                                                        __FILE__, __LINE__, (METHOD), (TMPL),          \
                                                                        (FORMAT), ##__VA_ARGS__))

#endif /* osapi_utility_RateLimiter_h */
