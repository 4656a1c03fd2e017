/* How zephc starts and stops the monitoring library for the participants
 * created with ParticipantOptions::monitoring (see zephc/Zephc.h). Private
 * to zephc, but for ORX_Monitoring_setEntryPointI.
 *
 *     acquireMonitoring(property);   first use: globals enabled, library
 *                                    loaded, initialize, create hook
 *     releaseMonitoring();           last use: prefinalize, delete, globals
 *                                    disabled, library closed
 *
 * The monitoring calls are made with the monitoring library lock held
 * (ORX_MONITORING_LOCK_KIND_LIBRARY) and never while an entity lock of
 * zephc or an event lock is held: the library creates and deletes its own
 * participant through zephc under that lock, and the event locks come
 * after the library lock and the entity locks in the lock order. */
#ifndef zephc_MonitoringStart_h
#define zephc_MonitoringStart_h

#include "log/Export.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsMonitoringProperty.h"

ORX_EXTERN_C_BEGIN

/* The monitoring library's initialize entry point. */
typedef struct ORX_MonitoringGlobals *(*ORX_MonitoringInitializeFunction)(void);
/* For a program that links the monitoring library's objects itself (its
 * tests): zephc calls fn instead of loading "orxmonitoring2". Null goes
 * back to loading. Set before the first monitored participant. */
ORXDllExport void ORX_Monitoring_setEntryPointI(ORX_MonitoringInitializeFunction fn) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
namespace zeph::zephc::detail {

/* One use more; the first starts monitoring with property. false (logged,
 * nothing left started) when it cannot start. */
bool acquireMonitoring(const ORX_MonitoringProperty_t *property) noexcept;
/* One use less; the last stops monitoring. */
void releaseMonitoring() noexcept;

} // namespace zeph::zephc::detail
#endif

#endif /* zephc_MonitoringStart_h */
