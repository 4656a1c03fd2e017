/* How zephc makes the advanced logger route the log output for a process
 * (private to zephc), for the monitored participants, over the worker
 * steps of zephc/loggerWorkers/LoggerWorkers.h:
 *
 *     routeLogForMonitoring();     first monitored participant
 *     unrouteLogForMonitoring();   after the last one and the monitoring class
 *
 * Both are called with the monitoring start lock held (MonitoringStart.cpp),
 * which is what counts the uses. routeLogForMonitoring does nothing when the
 * router is already installed (the process installed it itself and keeps
 * it). Otherwise it installs the router with every level's advanced print
 * mask set to nothing and a device in the standard output slot that hands
 * each line to the output hook that was in place before, so the lines
 * printed (or captured) look exactly as the core composed them; the
 * monitoring slot's device then receives those same lines.
 * unrouteLogForMonitoring puts the previous hook and print masks back.
 *
 * Threads that get a worker from zephc's factory while the router is
 * installed keep it until they end; when such a worker is still alive at
 * the tear-down, the factory and the storage key stay (reused by the next
 * round) rather than freeing a worker a thread still uses. */
#ifndef zephc_LogRouting_h
#define zephc_LogRouting_h

#ifndef __cplusplus
#error "zephc/LogRouting.h is C++ only"
#endif

namespace zeph::zephc::detail {

/* See above; both called with the monitoring start lock held. */
void routeLogForMonitoring() noexcept;
void unrouteLogForMonitoring() noexcept;

} // namespace zeph::zephc::detail

#endif /* zephc_LogRouting_h */
