/* What the monitoring class's files and tests share: the table of the
 * parts that later builders fill (event snapshot thread, periodic metric
 * collector, logging capture, command dispatcher) and the creation with a
 * chosen table.
 *
 * Each part has a constructor called in its creation step, with the class
 * (built up to that step) and the property copy, and a finalizer called in
 * the deletion order (true: the record is gone); the parts with threads
 * have a pre-finalizer. A part's builder replaces the placeholder slots of
 * ORX_MonitoringClassParts_DEFAULT with its own operations. */
#ifndef monitoring_monitoringClass_MonitoringClass_impl_h
#define monitoring_monitoringClass_MonitoringClass_impl_h

#include "monitoring/monitoringClass/MonitoringClass.h"

ORX_EXTERN_C_BEGIN

/* A part's constructor: the record or null (logged by the part). */
typedef void *(*ORX_MonitoringPartNew)(struct ORX_MonitoringClassImpl *self);
/* Stops the part's thread; 1 or 0. Null: nothing to stop. */
typedef int32_t (*ORX_MonitoringPartPrefinalize)(void *part);
/* Finalizes and frees the part; 0 keeps the record (not freed). */
typedef int32_t (*ORX_MonitoringPartDelete)(void *part);

struct ORX_MonitoringPartOps {
    ORX_MonitoringPartNew create;
    ORX_MonitoringPartPrefinalize prefinalize;
    ORX_MonitoringPartDelete destroy;
};

/* Slot 7 for the event task executor's builder: posts one metric update
 * task of the resource (the caller holds the event lock of its
 * concurrency index). Null: updates are dropped (success). */
typedef int32_t (*ORX_MonitoringPostMetricUpdate)(struct ORX_MonitoringClassImpl *self, void *updateData,
                                                  struct ORX_MonitoringResource *resource, uint32_t metricGroupIndex);
/* Slot 10 for the dispatcher's builder. Null: commands are not run
 * (false). */
typedef int32_t (*ORX_MonitoringDispatch)(struct ORX_MonitoringCommandDispatcher *dispatcher, const void *sample,
                                          const void *info);

struct ORX_MonitoringClassParts {
    struct ORX_MonitoringPartOps eventSnapshotThread;
    struct ORX_MonitoringPartOps periodicMetricCollector;
    struct ORX_MonitoringPartOps logging;
    struct ORX_MonitoringPartOps commandDispatcher;
    ORX_MonitoringPostMetricUpdate postMetricUpdate;
    ORX_MonitoringDispatch dispatch;
    /* Sets the periodic collector's state (the last creation step). */
    int32_t (*setPeriodicState)(struct ORX_MonitoringPeriodicMetricCollector *collector, int32_t state);
};

/* The table ORX_Monitoring_create uses. */
extern const struct ORX_MonitoringClassParts ORX_MonitoringClassParts_DEFAULT;

ORX_EXTERN_C_END

#ifdef __cplusplus
namespace zeph::monitoring::detail {

/* The creation steps, in order; a test fails each in turn. */
enum class CreateStep : int32_t {
    None = 0,
    AllocateClass,
    Selections,
    PropertyCopy,
    LibraryEntities,
    SnapshotThread,
    Registry,
    ApplicationRoot,
    EventTaskExecutor,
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
    const ORX_MonitoringClassParts *parts;
    /* The step that reports a failure as if its call had failed (None:
     * none), after its call was made when there is one. */
    CreateStep failAt;
};

ORX_MonitoringClassImpl *createClass(void *context, const ORX_MonitoringProperty_t *property,
                                     const CreateOptions &options) noexcept;

} // namespace zeph::monitoring::detail
#endif

#endif /* monitoring_monitoringClass_MonitoringClass_impl_h */
