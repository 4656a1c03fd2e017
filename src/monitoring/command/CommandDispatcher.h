/* The command dispatcher of the monitoring library: it runs the
 * remote-administration commands that reach the application as
 * service-request samples (service id 4) and answers each with a reply
 * (service id 5) on the monitoring participant's builtin service-request
 * writer, then disposes the request instance.
 *
 *     ORX_MonitoringCommandDispatcherSettings p = ORX_MONITORING_COMMAND_DISPATCHER_SETTINGS_DEFAULT;
 *     struct ORX_MonitoringCommandDispatcher *d = ORX_MonitoringCommandDispatcher_new(&owner, writer, &p);
 *     ORX_MonitoringCommandDispatcher_dispatchCommand(d, sample, info);   // receive thread, once per request
 *     ORX_MonitoringCommandDispatcher_prefinalize(d);                     // no command runs or is answered after it
 *     ORX_MonitoringCommandDispatcher_delete(d);                          // frees the commands still queued
 *
 * What the dispatcher works on belongs to its owner (the monitoring
 * class) and reaches it through ORX_MonitoringCommandOwner: the resource
 * registry with the application resource, the persisted selections, the
 * event poster, and a table of operations (the monitoring participant's
 * lock, the snapshot post, the logger's verbosity, the logging
 * configuration's publication, the logging capture's forwarding
 * verbosity). The library lock and the event lock of index 0 are zephc's
 * (ORX_Monitoring_lockI).
 *
 * Commands. Supported: set_metric_subscription_state,
 * update_metric_subscription_state, request_resource_registry,
 * set_logging_collection_level, set_logging_forwarding_level and
 * set_observable_subscription_state, answered with code 0 (done), 2 (failed,
 * with a message) or 3 (no resource found) and taking effect on the
 * resources, the selections and the logging verbosities. subscribe,
 * unsubscribe, request_logging_snapshot and request_snapshot are answered
 * with code 2 and a fixed message. Every other command (pause_subscription,
 * resume_subscription, request_event_subscription_snapshot, unknown hashes)
 * and every body that does not decode gets no reply. Replies carry an
 * all-zero ReplyHeader; the command's identity travels as the related
 * source GUID (the request's, or its instance id when it has none) and the
 * echoed instance id.
 *
 * What a caller sees beyond the plain protocol:
 * - With remote_administration_enabled 0 no request runs: dispatchCommand
 *   drops every request (one rate-limited log line) and returns 1.
 * - At most max_pending_commands requests wait for the command thread; one
 *   more is dropped, logged rate-limited and counted, and dispatchCommand
 *   returns 0. A requester flooding the application thus costs a bounded
 *   amount of memory.
 * - The GUID of each request's writer is logged (local level) when it is
 *   queued, so what each requester ran can be traced.
 * - The set-collection-level command publishes the changed logging
 *   configuration while holding the event lock of index 0, as the
 *   property path does.
 *
 * Threads: dispatchCommand on the delivering thread of zephc (any thread);
 * the commands one at a time, in arrival order, on the dispatcher's thread
 * "qMo###Command"; prefinalize and delete on the finalizing thread. The
 * queue of pending commands is changed under the monitoring participant's
 * lock (the owner's), the event-record pool under a mutex of its own.
 * Lock order on the command thread: library lock, participant lock
 * (briefly), registry mutex (briefly), event lock.
 */
#ifndef monitoring_command_CommandDispatcher_h
#define monitoring_command_CommandDispatcher_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/remoteAdmin/RemoteAdminTypes.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "osapi/utility/RateLimiter.h"
#include "vrak/inlineList/InlineList.h"
#include "zephc/Dds.h"
#include "zephc/DdsServiceRequest.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiJoinableThread;
struct ORXOsapiSemaphore;
struct VRAKFastBufferPool;

#define ORX_MONITORING_COMMAND_THREAD_NAME "qMo###Command"
#define ORX_MONITORING_COMMAND_MAX_PENDING_DEFAULT 64

/* The remote administration settings of the monitoring property. */
typedef struct ORX_MonitoringCommandDispatcherSettings {
    DDS_Duration_t acknowledgment_timeout; /* the wait for a reply's acknowledgement */
    DDS_Duration_t library_lock_timeout;   /* one try of the library lock (retried while running) */
    DDS_Duration_t stop_timeout;           /* how long prefinalize waits for the command thread */
    int32_t thread_priority;               /* of the command thread; DDS_THREAD_PRIORITY_* scale */
    int32_t thread_stack_size;             /* bytes; -1: the default */
    /* 0: every received request is dropped unrun. */
    int32_t remote_administration_enabled;
    /* requests waiting for the command thread at most; above it they are
     * dropped (at least 1) */
    int32_t max_pending_commands;
} ORX_MonitoringCommandDispatcherSettings;

#define ORX_MONITORING_COMMAND_DISPATCHER_SETTINGS_DEFAULT                                                             \
    {                                                                                                                  \
        {10, 0}, {2, 0}, {15, 0}, 0, -1, 1, ORX_MONITORING_COMMAND_MAX_PENDING_DEFAULT                                 \
    }

/* The owner's operations; owner is ORX_MonitoringCommandOwner::owner. Each
 * returns 1 on success, 0 on failure unless said otherwise. */
struct ORX_MonitoringCommandOwnerInterface {
    /* The monitoring participant's entity lock (not recursive). */
    int32_t (*lock_participant)(void *owner);
    int32_t (*unlock_participant)(void *owner);
    /* Republishes every resource and its event metrics. */
    int32_t (*post_initial_snapshots)(void *owner);
    /* The class's current collection verbosity. */
    int32_t (*get_collection_verbosity)(void *owner, ORX_MonitoringLoggingVerbositySetting_t *out);
    /* The middleware logger's verbosity of one facility (23, 10, 22, 1);
     * null: there is no logger. */
    int32_t (*set_logger_verbosity)(void *owner, int32_t facility, DDS_Monitoring_SyslogVerbosity verbosity);
    /* Reads the logger's verbosity back and publishes the changed logging
     * configuration; called with the event lock of index 0 held. */
    int32_t (*on_logging_collection_change)(void *owner);
    /* The logging capture's forwarding verbosity; null: no capture. */
    int32_t (*get_forwarding_verbosity)(void *owner, ORX_MonitoringLoggingVerbositySetting_t *out);
    /* Stores and publishes a new forwarding verbosity; no result. */
    void (*set_forwarding_verbosity)(void *owner, const ORX_MonitoringLoggingVerbositySetting_t *setting);
};

struct ORX_MonitoringCommandOwner {
    const struct ORX_MonitoringCommandOwnerInterface *ops;
    void *owner;
    struct ORX_MonitoringResourceRegistry *registry;
    struct ORX_MonitoringResource *application; /* the registry's root */
    struct ORX_MonitoringSelections *selections;
    const struct ORX_MonitoringEventPoster *event_poster;
};

/* What the dispatcher counted since creation (read with relaxed atomics). */
struct ORX_MonitoringCommandDispatcherCounts {
    uint64_t queued;    /* requests queued for the command thread */
    uint64_t overCap;   /* dropped: the queue was full */
    uint64_t disabled;  /* dropped: remote administration switched off */
    uint64_t malformed; /* bodies that did not decode */
    uint64_t rejected;  /* commands that get no reply */
    uint64_t replied;   /* replies written */
    uint64_t processed; /* commands the command thread finished with */
};

struct ORX_MonitoringCommandDispatcher {
    DDS_DataWriter *writer; /* the builtin service-request writer; not owned */
    ORX_MonitoringCommandDispatcherSettings property;
    struct ORX_MonitoringCommandOwner owner;
    struct ORXOsapiJoinableThread *thread;
    struct ORXOsapiSemaphore *wake; /* counting: one give per queued command, one to stop */
    /* The event records: the pool and the mutex that serialises its takes
     * (delivering threads) and returns (the command thread). */
    struct VRAKFastBufferPool *eventPool;
    struct ORXOsapiSemaphore *poolMutex;
    /* Records queued and not yet taken by the command thread, oldest
     * first, and those the thread has still to run; participant lock. */
    struct VRAKInlineList pending;
    struct VRAKInlineList toRun;
    int32_t stopping; /* atomic; set once by prefinalize (under the participant lock) */
    struct ORXOsapiRateLimiter dropLimiter;
    struct ORX_MonitoringCommandDispatcherCounts counts;
};

ORXDllExport int32_t ORX_MonitoringCommandDispatcher_initialize(
    struct ORX_MonitoringCommandDispatcher *d, const struct ORX_MonitoringCommandOwner *owner, DDS_DataWriter *writer,
    const ORX_MonitoringCommandDispatcherSettings *p) ORX_NOEXCEPT;
/* Null (logged) on failure, with nothing left made. */
ORXDllExport struct ORX_MonitoringCommandDispatcher *
ORX_MonitoringCommandDispatcher_new(const struct ORX_MonitoringCommandOwner *owner, DDS_DataWriter *writer,
                                    const ORX_MonitoringCommandDispatcherSettings *property) ORX_NOEXCEPT;
/* Stops the command thread: commands still queued are neither run nor
 * answered. 1, or 0 when the thread did not stop within the stop time-out. */
ORXDllExport int32_t ORX_MonitoringCommandDispatcher_prefinalize(struct ORX_MonitoringCommandDispatcher *d)
    ORX_NOEXCEPT;
/* Prefinalizes when not yet done and frees every queued record; accepts a
 * zero-filled or half-built record. 1, or 0 when the thread is still
 * running (nothing is then freed and the record must be kept). */
ORXDllExport int32_t ORX_MonitoringCommandDispatcher_finalize(struct ORX_MonitoringCommandDispatcher *d) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringCommandDispatcher_delete(struct ORX_MonitoringCommandDispatcher *d) ORX_NOEXCEPT;

/* One received service-request sample. 1: queued, or ignored (no valid
 * data, after prefinalize, remote administration off); 0: dropped (body
 * that does not decode, command without reply, queue full, no memory). */
ORXDllExport int32_t ORX_MonitoringCommandDispatcher_dispatchCommand(
    struct ORX_MonitoringCommandDispatcher *d, const DDS_ServiceRequest *sample,
    const DDS_ServiceRequestSampleInfo *info) ORX_NOEXCEPT;

ORXDllExport void
ORX_MonitoringCommandDispatcher_getCounts(const struct ORX_MonitoringCommandDispatcher *d,
                                          struct ORX_MonitoringCommandDispatcherCounts *out) ORX_NOEXCEPT;

/* ---- Replies (also the forwarder's) ---------------------------------------- */

/* Who a reply goes to: the command UUID (the related source GUID), the
 * requester's service-request reader and the request's instance id. */
struct ORX_MonitoringCommandReplyIdentity {
    DDS_GUID_t command_uuid;
    DDS_InstanceHandle_t reply_target;
    DDS_GUID_t instance_id;
};

ORXDllExport int32_t
ORX_MonitoringCommandDispatcher_sendReply(DDS_DataWriter *writer, const struct ORX_MonitoringCommandReplyIdentity *id,
                                          const DDS_Monitoring_MonitoringService_Reply *reply) ORX_NOEXCEPT;
/* sendReply, then the wait for acknowledgements (a time-out is a warning),
 * then the dispose of the request instance. 1 or 0. */
ORXDllExport int32_t ORX_MonitoringCommandDispatcher_sendReplyAndDispose(
    DDS_DataWriter *writer, const struct ORX_MonitoringCommandReplyIdentity *id,
    const DDS_Monitoring_MonitoringService_Reply *reply, const DDS_Duration_t *ackTimeout) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_command_CommandDispatcher_h */
