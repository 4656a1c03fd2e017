/* The worker of the COMMEND module's own log lines (the protocol services,
 * the facades and their helpers, the fragmented-sample table).
 *
 * Operations take the calling thread's VRAKWorker as their last parameter,
 * always named `worker`. The module's log macros pass
 * COMMEND_SERVICE_LOG_WORKER, an unqualified use of that name: inside a
 * function with a `worker` of its own (a parameter, or a local naming the
 * worker of a context record or of the object an asynchronous path runs
 * under) it is that worker, so the line also goes out when the worker's
 * activity categories meet the level's category mask (ORXLog_isOn); in a
 * helper without one, ordinary name lookup reaches the null constant below
 * and the masks alone decide. One place instead of a worker argument at
 * every call site; the conversion refuses, at compile time, a `worker` that
 * is not a worker. */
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

/* COMMENDLog_msg and COMMENDLog_paramMsg made for the enclosing `worker`. */
#define COMMENDServiceLog_msg(LEVEL, SUB, METHOD, TMPL, ...) \
    COMMENDLog_workerMsg((LEVEL), (SUB), COMMEND_SERVICE_LOG_WORKER, (METHOD), (TMPL), ##__VA_ARGS__)
#define COMMENDServiceLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...) \
    COMMENDLog_workerParamMsg((LEVEL), (SUB), COMMEND_SERVICE_LOG_WORKER, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

#endif /* commend_CommendServiceLog_impl_h */
