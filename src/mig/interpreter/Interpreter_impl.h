/* What the interpreter's files share: the log call and the counters. */
#ifndef mig_interpreter_Interpreter_impl_h
#define mig_interpreter_Interpreter_impl_h

#include <stdint.h>

#include "mig/MigLog.h"
#include "mig/interpreter/Interpreter.h"
#include "osapi/utility/RateLimiter.h"

namespace zeph::mig::detail {

/* A line is written when the module's masks ask for it or the worker's own
 * log settings do. */
#define MIG_INTERPRETER_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                          \
    ORXLog_msg(MIGLog, ORX_LOG_MODULE_MIG, (LEVEL), MIG_SUBMODULE_MASK_INTERPRETER, (WORKER), (METHOD), (TMPL),        \
               ##__VA_ARGS__)
#define MIG_INTERPRETER_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                            \
    ORXLog_paramMsg(MIGLog, ORX_LOG_MODULE_MIG, (LEVEL), MIG_SUBMODULE_MASK_INTERPRETER, (WORKER), (METHOD), (TMPL),   \
                    (FORMAT), ##__VA_ARGS__)

/* The same for lines about what a peer sent: rate-limited, so a peer sending
 * garbage at line rate cannot flood the log. */
#define MIG_INTERPRETER_INPUT_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                    \
    ORXLog_malformedInputMsg(MIGLog, ORX_LOG_MODULE_MIG, (LEVEL), MIG_SUBMODULE_MASK_INTERPRETER, (WORKER), (METHOD),  \
                             (TMPL), ##__VA_ARGS__)
#define MIG_INTERPRETER_INPUT_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                      \
    ORXLog_malformedInputParamMsg(MIGLog, ORX_LOG_MODULE_MIG, (LEVEL), MIG_SUBMODULE_MASK_INTERPRETER, (WORKER),       \
                                  (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* Per-id counters and messageCount: atomic, wrapping. */
inline void countWrapping(uint32_t *counter) noexcept { __atomic_fetch_add(counter, 1u, __ATOMIC_RELAXED); }

/* The error counters: stop at 0xFFFFFFFF; exact counts under concurrent
 * increments are not required, so no read-modify-write loop. */
inline void countSaturating(uint32_t *counter) noexcept
{
    const uint32_t v = __atomic_load_n(counter, __ATOMIC_RELAXED);
    if (v != 0xFFFFFFFFu) __atomic_store_n(counter, v + 1u, __ATOMIC_RELAXED);
}

} // namespace zeph::mig::detail

#endif /* mig_interpreter_Interpreter_impl_h */
