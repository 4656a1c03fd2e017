/* The monitoring forwarder's exported interface: through it a collecting
 * service reads the monitoring data of many applications at once.
 *
 *     ORX_MonitoringForwarderProperty_t property;
 *     ORX_MonitoringForwarderProperty_t_finalize(&property);   // defaults
 *     property.domain_id = 0;
 *     ORX_MonitoringForwarder *f = ORX_MonitoringForwarder_new(&property);
 *     ... read ORX_MonitoringForwarder_get_event_cache_reader(f) and its
 *         siblings as any reader of DCPSEventStatusMonitoring ...
 *     ORX_MonitoringForwarder_delete(f);
 *
 * One forwarder owns a participant of its own (or uses one the service
 * supplies), announcing the collecting-service kind, with a reader and an
 * isolated cache reader for each of "DCPSEventStatusMonitoring",
 * "DCPSPeriodicStatusMonitoring" and (with enable_logging)
 * "DCPSLoggingStatusMonitoring"; the registry of the applications it
 * learned of (ApplicationRegistry.h); and an asynchronous wait set
 * ("qMo##Fwd") on which newly discovered monitoring participants are
 * handed to the resource-registry request.
 *
 * Every sample a reader receives goes into the topic's cache reader under
 * the writer that sent it (a remote-writer queue per matched writer,
 * zephc/DdsRemoteWriterQueues.h), Application events updating the
 * registry first; when an application's Event writer leaves, one
 * application deletion Event per application it announced reaches the
 * Event cache reader from that writer before its queue goes.
 *
 * What callers see that differs from a forwarder over a full DDS API:
 * participants come from zephc (zephc::Participant), so there is no
 * participant factory argument, and the QoS pointers of the property are
 * zephc records (below); each zephc reader has a subscriber of its own,
 * so subscriber_qos is not read; the output service-request queues are
 * the service-request channel of an output participant (a reader and
 * writer of the channel do not exist in zephc); a non-blocking
 * set_observable_subscription_state is always handed to the command
 * manager (self-managed), whatever self_managed says, since the caller
 * could not keep a pending command's handler (CommandManager.h says what
 * else the commands do beyond the plain design).
 *
 * ORX_MonitoringForwarder_log_message_to_string turns a
 * DDS::Monitoring::LoggingMessage into one syslog-like line (see
 * docs/monitoring.md, "Forwarder"):
 *
 *     [2024-05-01 10:00:00.123456] MIDDLEWARE (sn:7) ERROR fooModule text\n
 *
 * the bracketed timestamp (the text's own when it begins with one, else the
 * message's timestamp as UTC), the facility, the sequence number, the
 * severity, the first word of the text, the activity context with its GUIDs
 * shortened when the text carries one, the rest of the text, one line feed.
 */
#ifndef monitoring_forwarder_MonitoringForwarder_h
#define monitoring_forwarder_MonitoringForwarder_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/dataModel/LoggingTypes.h"
#include "monitoring/remoteAdmin/RemoteAdminTypes.h"
#include "monitoring/resource/ResourcePathExpression.h"
#include "zephc/Dds.h"

/* The size of the formatter's work string: texts of this length or more are
 * not formatted. */
#define ORX_MONITORING_FORWARDER_LOG_TEXT_MAX 1024
/* The smallest buffer that holds a generated timestamp and what follows it
 * ("[YYYY-MM-DD HH:MM:SS.uuuuuu] " and its terminator, plus one). */
#define ORX_MONITORING_FORWARDER_LOG_BUFFER_MIN 30

ORX_EXTERN_C_BEGIN

typedef struct ORX_MonitoringForwarderImpl ORX_MonitoringForwarder;

/* The standard subscription-matched status, as the forwarder hands it on:
 * one call per match change of a reader. */
typedef struct ORX_MonitoringForwarderSubscriptionMatchedStatus {
    int32_t total_count;
    int32_t total_count_change;
    int32_t current_count;
    int32_t current_count_change;
    DDS_InstanceHandle_t last_publication_handle;
} ORX_MonitoringForwarderSubscriptionMatchedStatus;

typedef void (*ORX_MonitoringForwarder_SubscriptionMatchedFnc)(
    DDS_DataReader *reader, const ORX_MonitoringForwarderSubscriptionMatchedStatus *status);

/* A record whose first member is the callback. */
typedef struct ORX_MonitoringForwarderSubscriptionMatchedListener {
    ORX_MonitoringForwarder_SubscriptionMatchedFnc on_subscription_matched;
} ORX_MonitoringForwarderSubscriptionMatchedListener;

/* The creation property; the forwarder copies what it uses. The QoS
 * pointers are zephc records, not owned: participant_qos a
 * zephc::ParticipantOptions (null: the defaults), the reader QoS each a
 * zephc::EndpointQos (null: reliable, keep all, volatile). */
typedef struct ORX_MonitoringForwarderProperty_t {
    int32_t domain_id;
    const void *participant_qos;
    const void *subscriber_qos; /* not read (each reader has its own subscriber) */
    const void *event_reader_qos;
    const void *periodic_reader_qos;
    const void *logging_reader_qos;
    DDS_Duration_t response_timeout;
    DDS_Boolean enable_logging;
    const ORX_MonitoringForwarderSubscriptionMatchedListener *subscription_matched_listener;
} ORX_MonitoringForwarderProperty_t;

/* Writes the defaults into every member: domain 2, no QoS, 10 s, logging
 * enabled, no callback. */
ORXDllExport void ORX_MonitoringForwarderProperty_t_finalize(ORX_MonitoringForwarderProperty_t *property) ORX_NOEXCEPT;

/* A forwarder with a participant of its own in the property's domain; null
 * (logged, nothing left behind) on failure. Its participant announces the
 * collecting-service kind and has the service-request channel whatever
 * participant_qos says. */
ORXDllExport ORX_MonitoringForwarder *
ORX_MonitoringForwarder_new(const ORX_MonitoringForwarderProperty_t *property) ORX_NOEXCEPT;
/* On the caller's participant, which the forwarder never deletes and
 * which must outlive it. */
ORXDllExport ORX_MonitoringForwarder *
ORX_MonitoringForwarder_new_w_participant(DDS_DomainParticipant *participant,
                                          const ORX_MonitoringForwarderProperty_t *property) ORX_NOEXCEPT;
/* Null is ignored. */
ORXDllExport void ORX_MonitoringForwarder_delete(ORX_MonitoringForwarder *forwarder) ORX_NOEXCEPT;

/* The cache readers (Logging: null without enable_logging) and the
 * participant. */
ORXDllExport DDS_DataReader *ORX_MonitoringForwarder_get_event_cache_reader(ORX_MonitoringForwarder *f) ORX_NOEXCEPT;
ORXDllExport DDS_DataReader *ORX_MonitoringForwarder_get_periodic_cache_reader(ORX_MonitoringForwarder *f) ORX_NOEXCEPT;
ORXDllExport DDS_DataReader *ORX_MonitoringForwarder_get_logging_cache_reader(ORX_MonitoringForwarder *f) ORX_NOEXCEPT;
ORXDllExport DDS_DomainParticipant *ORX_MonitoringForwarder_get_participant(ORX_MonitoringForwarder *f) ORX_NOEXCEPT;
/* The registry (ApplicationRegistry.h); its operations lock it. */
ORXDllExport struct ORX_MonitoringForwarderApplicationRegistry *
ORX_MonitoringForwarder_get_application_registry(ORX_MonitoringForwarder *f) ORX_NOEXCEPT;

/* The registry's reentrant mutex: entries found stay valid while it is
 * held. 1 on success. */
ORXDllExport int32_t ORX_MonitoringForwarder_lock_application_registry(ORX_MonitoringForwarder *f) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringForwarder_unlock_application_registry(ORX_MonitoringForwarder *f) ORX_NOEXCEPT;
/* The applications whose fully qualified names the resource path
 * expression selects, into the caller's sequence. */
ORXDllExport int32_t ORX_MonitoringForwarder_find_matching_applications(
    ORX_MonitoringForwarder *f, struct ORX_MonitoringOpaqueResourceSeq *applications,
    const char *application_selector) ORX_NOEXCEPT;

/* ---- Commands (the command manager, CommandManager.h) ---- */

/* Each sends its command to every application its selectors select and
 * returns when the command ended, its outcome in exception (a null
 * exception only logs). The logging operations apply a change done
 * without error to the registry's logging configurations. */
ORXDllExport void
ORX_MonitoringForwarder_set_logging_forwarding_level(ORX_MonitoringForwarder *f,
                                                     DDS_Monitoring_MonitoringCommandError *exception,
                                                     const DDS_Monitoring_LoggingGroupSeq *logging_groups) ORX_NOEXCEPT;
ORXDllExport void
ORX_MonitoringForwarder_set_logging_collection_level(ORX_MonitoringForwarder *f,
                                                     DDS_Monitoring_MonitoringCommandError *exception,
                                                     const DDS_Monitoring_LoggingGroupSeq *logging_groups) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringForwarder_set_metric_subscription_state(
    ORX_MonitoringForwarder *f, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_MetricSelectorSeq *metric_selectors) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringForwarder_update_metric_subscription_state(
    ORX_MonitoringForwarder *f, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_MetricSelectorSeq *metric_selectors) ORX_NOEXCEPT;
/* Blocking: as above. Not blocking: handed to the command manager, which
 * owns the outcome; exception then only learns of a refusal. Blocking and
 * self-managed at once is refused in exception (INTERNAL_ERROR). */
ORXDllExport void ORX_MonitoringForwarder_set_observable_subscription_state(
    ORX_MonitoringForwarder *f, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_ObservableSelectorSeq *observable_selectors, DDS_Boolean blocking,
    DDS_Boolean self_managed) ORX_NOEXCEPT;
/* Upstream requests that reach output_participant's service-request
 * channel (not the forwarder's own participant) are forwarded to the
 * matching applications; one combined reply per request goes back on
 * output_participant's channel. Once; 1 on success. */
ORXDllExport int32_t ORX_MonitoringForwarder_set_output_service_request_queues(
    ORX_MonitoringForwarder *f, DDS_DomainParticipant *output_participant) ORX_NOEXCEPT;
ORXDllExport struct ORX_MonitoringForwarderCommandManager *
ORX_MonitoringForwarder_get_command_manager(ORX_MonitoringForwarder *f) ORX_NOEXCEPT;

/* Writes the line of message into buffer, a caller-owned array of size
 * bytes: at most size - 1 characters and a terminator, never a byte past
 * size. Every step appends within those bounds; a step that cannot (the
 * line does not fit, the text is not in the expected form, the facility is
 * not 1, 10, 22 or 23, the severity is above 7, the timestamp cannot be
 * printed) logs one warning and the buffer instead receives the message
 * text itself, cut to size - 1 characters. A null message text counts as
 * empty. Size 0 (or a null buffer or message) writes nothing: callers see
 * no terminator then. A text of ORX_MONITORING_FORWARDER_LOG_TEXT_MAX
 * characters or more is given raw (cut). A generated timestamp needs size
 * of at least ORX_MONITORING_FORWARDER_LOG_BUFFER_MIN. No result. */
ORXDllExport void ORX_MonitoringForwarder_log_message_to_string(const DDS_Monitoring_LoggingMessage *message,
                                                                char *buffer, uint64_t size) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_forwarder_MonitoringForwarder_h */
