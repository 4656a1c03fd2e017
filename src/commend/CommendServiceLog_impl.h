/* The worker of the protocol services' own log lines (the reliable and the
 * best-effort writer and reader services).
 *
 * Every operation of those services takes the calling thread's VRAKWorker
 * as its last parameter, always named `worker`. The services' log macros
 * pass COMMEND_SERVICE_LOG_WORKER, an unqualified use of that name: inside
 * a function with a `worker` of its own it is that worker, so the line
 * also goes out when the worker's activity categories meet the level's
 * category mask (ORXLog_isOn); in a helper without one, ordinary name
 * lookup reaches the null constant below and the masks alone decide. One
 * place instead of a worker argument at every call site; the conversion
 * refuses, at compile time, a `worker` that is not a worker. */
#ifndef commend_CommendServiceLog_impl_h
#define commend_CommendServiceLog_impl_h

#include "commend/CommendLog.h"

struct VRAKWorker;

/* Found only where the enclosing function declares no `worker`. */
inline constexpr const struct VRAKWorker *worker = nullptr;

inline const struct VRAKWorker *COMMENDServiceLog_worker(const struct VRAKWorker *w) noexcept
{
    return w;
}

#define COMMEND_SERVICE_LOG_WORKER COMMENDServiceLog_worker(worker)

#endif /* commend_CommendServiceLog_impl_h */
