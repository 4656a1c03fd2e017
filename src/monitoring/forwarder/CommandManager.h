/* The forwarder's command manager: it sends remote-administration commands
 * (service-request samples with service id 4) to the monitored
 * applications of the registry, collects their replies (service id 5) and
 * ends each command with one outcome in a DDS_Monitoring_MonitoringCommandError.
 *
 *     ORX_MonitoringForwarderCommandManager *m =
 *         ORX_MonitoringForwarderCommandManager_new(participant, registry, &timeout);
 *     DDS_Monitoring_MonitoringCommandError error;     // initialised
 *     ORX_MonitoringForwarderCommandHandler *h =
 *         ORX_MonitoringForwarderCommandManager_getSetLoggingForwardingLevelHandler(m, &error, &groups, 1, 0, NULL);
 *     if (h != NULL) {
 *         ORX_MonitoringForwarderCommandManager_sendCommand(m, h);     // returns when the command ended
 *         ORX_MonitoringForwarderCommandManager_releaseHandler(m, h);
 *     }
 *     ORX_MonitoringForwarderCommandManager_delete(m);
 *
 * Commands come three ways: blocking ones from the collecting service's
 * threads (the caller's record gets the outcome); self-managed ones (the
 * resource-registry request to a newly discovered monitoring participant,
 * forwarded upstream requests), handed to the manager's "qMoComMa" thread
 * and released by the manager; and upstream requests that arrive on the
 * output participant's service-request channel, re-addressed to every
 * matching application and answered upstream with one combined reply.
 *
 * Each command has a UUID (the related source GUID of its requests and of
 * the replies), one destination per monitoring participant that must
 * answer (its instance id, the destination GUID, is echoed by the reply),
 * and ends as SUCCEEDED (all answered, one at least without error),
 * NO_RESOURCE_FOUND (all answered "no resource"), FAILED (a reply carried
 * another error, or processing failed), RESPONSE_TIMEDOUT (not all
 * answered within the response timeout: the scan runs on each 0.5 s idle
 * wait of the manager's wait set, a blocking sender polls every 0.3 s) or
 * TIMEDOUT (the manager was deleted meanwhile). Replies without related
 * source GUID (the older form) are matched through their instance id.
 *
 * What callers see that differs from a plain reading of the design:
 * - a self-managed command reaches the manager's thread as an opaque
 *   token (slot and generation of its handler) through an in-process
 *   queue, checked against the table of live handlers; no service-request
 *   sample carries it, so no peer can name a handler;
 * - only requests of the output participant are forwarded: a request
 *   (service id 4) that reaches the forwarder's own participant, from any
 *   source, is dropped with a rate-limited log line and counted;
 * - handlers and destinations come from pools capped at
 *   ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX and
 *   ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX; above them a
 *   command is refused ("Failed to get a handler for the command") or gets
 *   no more destinations (logged), and queued upstream requests above
 *   ORX_MONITORING_FORWARDER_COMMAND_QUEUE_MAX are dropped (logged, counted);
 * - a handler whose condition was attached is released only once its
 *   detach has been reported: a self-managed one by the detach callback,
 *   a blocking one after its sender saw the detach;
 * - a non-blocking command that is not self-managed is refused at send
 *   ("Expected self managed command but received a non self managed
 *   one"): its caller would release it while it is still pending;
 * - zephc keeps no product version of discovered participants: the
 *   registry takes one of unknown version (0.0) to be of this system's own
 *   version (ORX_MONITORING_FORWARDER_OWN_PRODUCT_VERSION_*) when it
 *   checks minimum versions;
 * - the output queues are the service-request channel of an output
 *   participant (not a reader and writer pair); the manager installs
 *   itself as that participant's request route.
 *
 * Threads: the getters, sendCommand and releaseHandler on any thread; the
 * replies arrive on zephc receive threads and are only copied there; all
 * reply processing, time-outs, forwarding and self-managed sending run on
 * "qMoComMa". Locks, outermost first: the application registry's mutex,
 * the destination mutex, the queue mutex; the sequence-number mutex alone.
 */
#ifndef monitoring_forwarder_CommandManager_h
#define monitoring_forwarder_CommandManager_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/command/CommandDispatcher.h"
#include "monitoring/remoteAdmin/RemoteAdminTypes.h"
#include "zephc/Dds.h"

#define ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX 64
#define ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX 4096
#define ORX_MONITORING_FORWARDER_COMMAND_QUEUE_MAX 64
/* The version a participant of unknown version is taken to have. */
#define ORX_MONITORING_FORWARDER_OWN_PRODUCT_VERSION_MAJOR 7
#define ORX_MONITORING_FORWARDER_OWN_PRODUCT_VERSION_MINOR 5
/* The writer and reader entity ids of the service-request channel. */
#define ORX_MONITORING_FORWARDER_SERVICE_REQUEST_WRITER_ENTITY_ID 0x00020082u

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringForwarderApplicationRegistry;
typedef struct ORX_MonitoringForwarderCommandManager ORX_MonitoringForwarderCommandManager;
typedef struct ORX_MonitoringForwarderCommandHandler ORX_MonitoringForwarderCommandHandler;

typedef enum ORX_MonitoringForwarderCommandHandlerStatus {
    ORX_MONITORING_FORWARDER_COMMAND_HANDLER_IDLE = 0,
    ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING = 1,
    ORX_MONITORING_FORWARDER_COMMAND_HANDLER_SUCCEEDED = 2,
    ORX_MONITORING_FORWARDER_COMMAND_HANDLER_TIMEDOUT = 3,
    ORX_MONITORING_FORWARDER_COMMAND_HANDLER_RESPONSE_TIMEDOUT = 4,
    ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED = 5,
    ORX_MONITORING_FORWARDER_COMMAND_HANDLER_NO_RESOURCE_FOUND = 6,
    ORX_MONITORING_FORWARDER_COMMAND_HANDLER_LISTENER = 7
} ORX_MonitoringForwarderCommandHandlerStatus;

/* Who a forwarded command's outcome goes back to. */
typedef struct ORX_MonitoringCommandReplyIdentity ORX_MonitoringForwarderUpstreamIdentity;

/* What the manager counted since it was made. */
struct ORX_MonitoringForwarderCommandCounts {
    uint64_t requests_dropped;     /* service id 4 on the forwarder's own participant */
    uint64_t replies_dropped;      /* no pending destination, or not from it */
    uint64_t upstream_received;    /* taken from the output participant */
    uint64_t upstream_dropped;     /* queue full, or no memory */
    uint64_t upstream_answered;    /* combined or "No resources found" replies sent */
    uint64_t tokens_refused;       /* self-managed tokens naming no queued handler */
    uint64_t handlers_refused;     /* pool empty */
    uint64_t destinations_refused; /* pool empty */
};

/* participant: the forwarder's (its service-request channel's writer and
 * replies are used; its reply route and request route are taken);
 * response_timeout: positive. Null on failure (logged, nothing left). */
ORXDllExport ORX_MonitoringForwarderCommandManager *
ORX_MonitoringForwarderCommandManager_new(DDS_DomainParticipant *participant,
                                          struct ORX_MonitoringForwarderApplicationRegistry *registry,
                                          const DDS_Duration_t *response_timeout) ORX_NOEXCEPT;
/* Disables the manager: pending blocking commands end TIMEDOUT ("Timedout");
 * waits up to the response timeout for handlers still out, then frees
 * everything; when some are still out after that, it logs and frees
 * nothing more (the record is then leaked on purpose). Null is ignored. */
ORXDllExport void ORX_MonitoringForwarderCommandManager_delete(ORX_MonitoringForwarderCommandManager *m) ORX_NOEXCEPT;

/* Upstream requests of output_participant (another participant than the
 * forwarder's) are forwarded; their replies go out on its channel. Once
 * only; 1 on success. */
ORXDllExport int32_t ORX_MonitoringForwarderCommandManager_configureOutputServiceRequestHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_DomainParticipant *output_participant) ORX_NOEXCEPT;

/* ---- Handlers of the six forwarded commands (null: refused; the reason in
 * exception when given; no destination: code NO_RESOURCE_FOUND, "") ---- */
ORXDllExport ORX_MonitoringForwarderCommandHandler *
ORX_MonitoringForwarderCommandManager_getSetMetricSubscriptionStateHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_MetricSelectorSeq *selectors, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream) ORX_NOEXCEPT;
ORXDllExport ORX_MonitoringForwarderCommandHandler *
ORX_MonitoringForwarderCommandManager_getUpdateMetricSubscriptionStateHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_MetricSelectorSeq *selectors, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream) ORX_NOEXCEPT;
ORXDllExport ORX_MonitoringForwarderCommandHandler *
ORX_MonitoringForwarderCommandManager_getSetLoggingCollectionLevelHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_LoggingGroupSeq *groups, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream) ORX_NOEXCEPT;
ORXDllExport ORX_MonitoringForwarderCommandHandler *
ORX_MonitoringForwarderCommandManager_getSetLoggingForwardingLevelHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_LoggingGroupSeq *groups, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream) ORX_NOEXCEPT;
ORXDllExport ORX_MonitoringForwarderCommandHandler *
ORX_MonitoringForwarderCommandManager_getSetObservableSubscriptionStateHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_ObservableSelectorSeq *selectors, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream, int32_t *no_destination) ORX_NOEXCEPT;
/* Exactly one of applications and destination; always non-blocking and
 * self-managed. With a destination: the one expression "//" "*" (the whole
 * registry), no version check. */
ORXDllExport ORX_MonitoringForwarderCommandHandler *
ORX_MonitoringForwarderCommandManager_getRequestResourceRegistryHandler(
    ORX_MonitoringForwarderCommandManager *m, const DDS_StringSeq *applications,
    const DDS_InstanceHandle_t *destination, const ORX_MonitoringForwarderUpstreamIdentity *upstream,
    int32_t *no_destination) ORX_NOEXCEPT;

/* A destination for the handler (the instance handle of a monitoring
 * participant's service-request reader); one already there is kept once.
 * Called by the registry's matching, under its mutex. 1 on success. */
ORXDllExport int32_t ORX_MonitoringForwarderCommandHandler_assertDestination(
    ORX_MonitoringForwarderCommandHandler *h, const DDS_InstanceHandle_t *destination) ORX_NOEXCEPT;
ORXDllExport int32_t
ORX_MonitoringForwarderCommandHandler_getExpectedReplies(const ORX_MonitoringForwarderCommandHandler *h) ORX_NOEXCEPT;

/* Sends the handler's command. Blocking: returns when it ended (outcome in
 * the exception record). Self-managed: queues it for "qMoComMa"; the
 * manager releases it, also on failure. 1 on success. */
ORXDllExport int32_t ORX_MonitoringForwarderCommandManager_sendCommand(
    ORX_MonitoringForwarderCommandManager *m, ORX_MonitoringForwarderCommandHandler *h) ORX_NOEXCEPT;
/* Cleans a handler that is not self-managed and gives it back to the pool. */
ORXDllExport void
ORX_MonitoringForwarderCommandManager_releaseHandler(ORX_MonitoringForwarderCommandManager *m,
                                                     ORX_MonitoringForwarderCommandHandler *h) ORX_NOEXCEPT;

/* The outcome of an ended status into exception (nothing for IDLE,
 * PENDING and LISTENER: logged). message: the FAILED message (null:
 * "Unspecified error"). 1 when written. */
ORXDllExport int32_t ORX_MonitoringForwarderCommandHandlerStatus_populateCommandException(
    ORX_MonitoringForwarderCommandHandlerStatus status, DDS_Monitoring_MonitoringCommandError *exception,
    const char *message) ORX_NOEXCEPT;

ORXDllExport void
ORX_MonitoringForwarderCommandManager_getCounts(const ORX_MonitoringForwarderCommandManager *m,
                                                struct ORX_MonitoringForwarderCommandCounts *out) ORX_NOEXCEPT;
/* Handlers out of the pool now. */
ORXDllExport int32_t
ORX_MonitoringForwarderCommandManager_getHandlersInUse(const ORX_MonitoringForwarderCommandManager *m) ORX_NOEXCEPT;
/* The request sequence number of the next command (high, low). */
ORXDllExport void ORX_MonitoringForwarderCommandManager_setNextSequenceNumber(ORX_MonitoringForwarderCommandManager *m,
                                                                              int32_t high, uint32_t low) ORX_NOEXCEPT;
ORXDllExport void
ORX_MonitoringForwarderCommandHandler_getSequenceNumber(const ORX_MonitoringForwarderCommandHandler *h, int32_t *high,
                                                        uint32_t *low) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_forwarder_CommandManager_h */
