/* What the monitoring class's files and tests share: the creation steps
 * (a test fails each in turn), the creation with a chosen failing step,
 * and the builders of the parts (ClassParts.cpp), each of which turns the
 * class's property copy into the settings of its part and makes it. */
#ifndef monitoring_monitoringClass_MonitoringClass_impl_h
#define monitoring_monitoringClass_MonitoringClass_impl_h

#include "monitoring/monitoringClass/MonitoringClass.h"

#ifdef __cplusplus
namespace zeph::monitoring::detail {

/* The method name of the class's creation in its log lines. */
constexpr const char *CREATE = "ORX_Monitoring_create";

/* The creation steps, in order. */
enum class CreateStep : int32_t {
    None = 0,
    AllocateClass,
    Selections,
    PropertyCopy,
    LibraryEntities,
    WorkerFactory,
    Registry,
    ApplicationRoot,
    EventTaskExecutor,
    SnapshotThread,
    ParticipantGuid,
    PeriodicCollector,
    Logging,
    EnableEntities,
    ServiceRequestWriter,
    CommandDispatcher,
    PeriodicState,
    Count
};

struct CreateOptions {
    /* The step that reports a failure as if its call had failed (None:
     * none), after its call was made when there is one. */
    CreateStep failAt;
};

ORX_MonitoringClassImpl *createClass(void *context, const ORX_MonitoringProperty_t *property,
                                     const CreateOptions &options) noexcept;

/* ---- The parts (ClassParts.cpp) ----------------------------------------------
 * Each builder reads self's property copy and the parts made before it;
 * null (logged by the part) on failure. */
ORX_MonitoringEventTaskExecutor *newEventTaskExecutor(ORX_MonitoringClassImpl *self,
                                                      const ORX_MonitoringGlobals *globals) noexcept;
ORX_MonitoringEventSnapshotThread *newEventSnapshotThread(ORX_MonitoringClassImpl *self) noexcept;
ORX_MonitoringPeriodicMetricCollector *newPeriodicCollector(ORX_MonitoringClassImpl *self) noexcept;
/* *skipped: the advanced logger does not route the log, so no capture
 * is made (null, not a failure). */
ORX_MonitoringLogging *newLoggingCapture(ORX_MonitoringClassImpl *self, const ORX_MonitoringGlobals *globals,
                                         bool *skipped) noexcept;
ORX_MonitoringCommandDispatcher *newCommandDispatcher(ORX_MonitoringClassImpl *self) noexcept;
/* The metric-group callbacks of the application root. */
extern const ORX_MonitoringResourceMetricCallbacks APPLICATION_ROOT_CALLBACKS;

/* The callbacks the class gives a resource of zephc's entities of the
 * class asserted without callbacks (EntityMetrics.cpp): data writers read
 * their sample and pushed-sample counts; null for the other classes. */
const ORX_MonitoringResourceMetricCallbacks *defaultEntityCallbacks(uint32_t classId) noexcept;

/* Slot 7 (EntityUpdates.cpp): for a data writer, data reader, publisher,
 * subscriber or topic resource the update data is zephc's ORX_MonitoringEntityUpdate
 * (zephc/DdsMonitoringUpdate.h), turned into the group's value here; an
 * update whose kind does not fit the class and group gives 0 and posts
 * nothing. Other resources' data is the group's value itself. */
int32_t postEntityUpdate(ORX_MonitoringEventTaskExecutor *executor, void *updateData, ORX_MonitoringResource *resource,
                         uint32_t group) noexcept;

/* Slot 8: reads the logger's collection verbosities and publishes the
 * root's logging configuration; the caller holds the event lock of index
 * 0. 1 or 0. */
int32_t onLoggingCollectionChange(ORX_MonitoringClassImpl *self) noexcept;
/* Slot 14: the eight arguments of zephc's post, to the logging capture. */
int32_t postLogMessage(ORX_MonitoringClassImpl *self, int32_t facility, int32_t level, const char *module,
                       const char *text, int64_t timestampNs, uint32_t threadId, const char *category,
                       int32_t flags) noexcept;

} // namespace zeph::monitoring::detail
#endif

#endif /* monitoring_monitoringClass_MonitoringClass_impl_h */
