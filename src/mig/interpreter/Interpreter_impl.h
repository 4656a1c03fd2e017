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

/* MIGInterpreter_parseHeader whole, in line in the message walk, which
 * reads every message's header with it. */
[[gnu::always_inline]] inline int32_t parseHeaderInto(MIGInterpreterContext *context, const char *header) noexcept
{
    const uint8_t *h = reinterpret_cast<const uint8_t *>(header);
    auto be32 = [](const uint8_t *p) {
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    };
    context->sourceVersion = (uint16_t)(h[0] << 8 | h[1]);
    context->sourceVendorId = (uint16_t)(h[2] << 8 | h[3]);
    context->sourceGuidPrefix.hostId = be32(h + 4);
    context->sourceGuidPrefix.appId = be32(h + 8);
    context->sourceGuidPrefix.instanceId = be32(h + 12);
    context->extraFlags = 0;
    if (h[0] != 2) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_WARNING, nullptr, "MIGInterpreter_parseHeader", ORX_LOG_ANY_FAILURE_s,
                            "version");
        return 0;
    }
    if (h[1] < 1) {
        MIG_INTERPRETER_LOG(ORX_LOG_BIT_WARNING, nullptr, "MIGInterpreter_parseHeader", ORX_LOG_ANY_FAILURE_s,
                            "version 2.X");
        return 0;
    }
    return 16;
}

/* Per-id counters and messageCount: atomic, wrapping. */
inline void countWrapping(uint32_t *counter) noexcept { __atomic_fetch_add(counter, 1u, __ATOMIC_RELAXED); }

/* The error counters: stop at 0xFFFFFFFF; exact counts under concurrent
 * increments are not required, so no read-modify-write loop. */
inline void countSaturating(uint32_t *counter) noexcept
{
    const uint32_t v = __atomic_load_n(counter, __ATOMIC_RELAXED);
    if (v != 0xFFFFFFFFu) __atomic_store_n(counter, v + 1u, __ATOMIC_RELAXED);
}

/* The word of the statistics' traffic counts that counts submessage id, or
 * -1 for an id outside the counted ranges. */
inline int32_t trafficWordOf(uint32_t id) noexcept
{
    if (id < MIG_INTERPRETER_BASIC_ID_COUNT) return (int32_t)id;
    if (id >= MIG_RTPS_SECURE_BODY && id <= MIG_RTPS_SECURE_RTPS_POSTFIX) {
        return MIG_INTERPRETER_BASIC_ID_COUNT + (int32_t)(id - MIG_RTPS_SECURE_BODY);
    }
    if (id >= MIG_RTPS_CRC32 && id <= MIG_RTPS_BINDING_PING) {
        return MIG_INTERPRETER_BASIC_ID_COUNT + MIG_INTERPRETER_SECURE_ID_COUNT + (int32_t)(id - MIG_RTPS_CRC32);
    }
    return -1;
}
constexpr int32_t TRAFFIC_WORD_MESSAGES = MIG_INTERPRETER_TRAFFIC_COUNT_WORDS - 1;

/* The statistics' traffic counts as words. */
inline uint32_t *trafficWordsOf(MIGInterpreterStatistics *s) noexcept { return &s->submessageCount[0]; }

/* Counts one in traffic word `word`: in the context's own counts when the
 * interpreter made it (one writer, so a relaxed load and store), else in the
 * interpreter's statistics (atomic, wrapping). */
inline void countTraffic(MIGInterpreter *in, MIGInterpreterContext *c, int32_t word) noexcept
{
    if (c->interpreter == in) {
        uint32_t *counter = &c->trafficCounts[word];
        __atomic_store_n(counter, __atomic_load_n(counter, __ATOMIC_RELAXED) + 1u, __ATOMIC_RELAXED);
    } else {
        countWrapping(&trafficWordsOf(&in->statistics)[word]);
    }
}

/* The lock of the interpreter's context list: held for a few instructions
 * when a context comes or goes, and while getStat adds up the counts. */
inline void lockContexts(MIGInterpreter *in) noexcept
{
    while (__atomic_exchange_n(&in->contextsLock, 1, __ATOMIC_ACQUIRE) != 0) {
        while (__atomic_load_n(&in->contextsLock, __ATOMIC_RELAXED) != 0) {}
    }
}
inline void unlockContexts(MIGInterpreter *in) noexcept { __atomic_store_n(&in->contextsLock, 0, __ATOMIC_RELEASE); }

} // namespace zeph::mig::detail

#endif /* mig_interpreter_Interpreter_impl_h */
