/* The forwarder's application registry: the applications a collecting
 * service observes and the monitoring participants (the monitoring-library
 * participants inside those applications) that publish for them.
 *
 * A monitoring participant enters when its Event writer matches the
 * forwarder's Event reader (assertParticipant) and waits in the
 * pending-request list until processParticipantsPendingRequest hands it to
 * the request callback; the applications its Application events announce
 * (processApplicationEventSample) are owned by it; when its Event writer
 * unmatches (removeParticipant) every application it owns is deleted and
 * one application deletion Event per application goes to the deletion
 * sink, in the stream of the participant's own Event writer.
 *
 * What callers see that a plain reading of the design would not give:
 * - an application announced by a second participant with the same name
 *   and GUID stays with its first owner while that owner is matched; the
 *   claim is logged and refused (a participant could otherwise take over,
 *   and later delete, another application's entry by announcing its
 *   name); once the owner leaves, the claimant's next announcement
 *   registers it;
 * - removing a participant that still waits for its request unlinks and
 *   frees its pending node under the registry mutex;
 * - a participant whose pending node cannot be had leaves the index
 *   again, so that the registry holds no participant without a request;
 * - a participant's application list grows by doubling, clamped at
 *   ORX_MONITORING_FORWARDER_APPLICATIONS_MAX;
 * - names announced by peers are escaped and bounded in log lines.
 *
 * One reentrant mutex guards everything; every operation takes it for its
 * whole run. */
#ifndef monitoring_forwarder_ApplicationRegistry_h
#define monitoring_forwarder_ApplicationRegistry_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/dataModel/EventTypes.h"
#include "monitoring/dataModel/LoggingTypes.h"
#include "monitoring/remoteAdmin/RemoteAdminTypes.h"
#include "monitoring/resource/ResourcePathExpression.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"
#include "zephc/Dds.h"

/* The most applications one monitoring participant owns. */
#define ORX_MONITORING_FORWARDER_APPLICATIONS_MAX 2147483647
/* The entity id of the destination handle of a monitoring participant. */
#define ORX_MONITORING_FORWARDER_DESTINATION_OBJECT_ID 0x00020087u
/* "/applications/" and a name: the room of a fully qualified name. */
#define ORX_MONITORING_FORWARDER_FQN_SIZE 1024

ORX_EXTERN_C_BEGIN

struct ORXOsapiReentrantMutex;
struct ORX_MonitoringForwarderMonitoringParticipant;
struct ORX_MonitoringForwarderApplicationRegistry;
struct ORX_MonitoringForwarderCommandHandler;

struct ORX_MonitoringForwarderProductVersion {
    uint8_t major;
    uint8_t minor;
    uint8_t release;
    uint8_t revision;
};

struct ORX_MonitoringForwarderApplicationResourceImpl {
    DDS_Monitoring_LoggingConfig logging_config;
    char *fully_qualified_name;                                 /* owned: "/applications/" and the resource name */
    DDS_Monitoring_Resource resource;                           /* owned copy */
    struct ORX_MonitoringForwarderMonitoringParticipant *owner; /* null: none */
    int32_t owner_index;                                        /* its slot in owner's list, -1 without */
    struct ORX_MonitoringForwarderApplicationRegistry *registry;
};

struct ORX_MonitoringForwarderMonitoringParticipant {
    uint8_t guid[16]; /* the participant index key */
    DDS_InstanceHandle_t event_writer_handle;
    DDS_InstanceHandle_t destination_handle;
    struct ORX_MonitoringForwarderProductVersion product_version;
    struct ORX_MonitoringForwarderApplicationResourceImpl **applications; /* owned array */
    int32_t application_count;                                            /* <= application_maximum */
    int32_t application_maximum;
    struct VRAKInlineListUserDataNode *pending_node; /* in the pending list, or null */
};

/* Where the deletion Events of a removed participant go (the Event cache
 * reader): 1 when taken. Called under the registry mutex. */
typedef int32_t (*ORX_MonitoringForwarderDeletionSinkFnc)(void *sink_data, const DDS_Monitoring_Event *sample,
                                                          const DDS_SampleInfo *info);
/* The resource-registry request for one new participant; its result is
 * only logged. Called under the registry mutex. */
typedef int32_t (*ORX_MonitoringForwarderRegistryRequestFnc)(
    void *request_data, const struct ORX_MonitoringForwarderMonitoringParticipant *participant);

struct ORX_MonitoringForwarderApplicationRegistry {
    struct VRAKSkiplistDescription name_allocator;
    struct VRAKSkiplistDescription guid_allocator;
    struct VRAKSkiplistDescription participant_allocator;
    struct ORXOsapiReentrantMutex *mutex;  /* "Application Registry mutex" */
    struct VRAKSkiplist name_index;        /* by fully qualified name, then GUID */
    struct VRAKSkiplist guid_index;        /* by resource GUID */
    struct VRAKSkiplist participant_index; /* by participant GUID */
    struct VRAKInlineList pending_list;    /* of VRAKInlineListUserDataNode, arrival order */
    DDS_Monitoring_Event *deletion_sample; /* with resource_update allocated */
    DDS_SampleInfo deletion_info;          /* valid data */
    int32_t indexes_ready;                 /* bits 1 name, 2 GUID, 4 participant */
};

ORXDllExport struct ORX_MonitoringForwarderApplicationRegistry *
ORX_MonitoringForwarderApplicationRegistry_new(void) ORX_NOEXCEPT;
ORXDllExport void
ORX_MonitoringForwarderApplicationRegistry_delete(struct ORX_MonitoringForwarderApplicationRegistry *r) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_initialize(
    struct ORX_MonitoringForwarderApplicationRegistry *r) ORX_NOEXCEPT;
/* Accepts a half-built, zero-filled record. */
ORXDllExport int32_t
ORX_MonitoringForwarderApplicationRegistry_finalize(struct ORX_MonitoringForwarderApplicationRegistry *r) ORX_NOEXCEPT;

ORXDllExport int32_t
ORX_MonitoringForwarderApplicationRegistry_lock(struct ORX_MonitoringForwarderApplicationRegistry *r) ORX_NOEXCEPT;
ORXDllExport int32_t
ORX_MonitoringForwarderApplicationRegistry_unlock(struct ORX_MonitoringForwarderApplicationRegistry *r) ORX_NOEXCEPT;

/* The application of that name (null: searched by GUID alone) and
 * resource GUID, or null. */
ORXDllExport struct ORX_MonitoringForwarderApplicationResourceImpl *
ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(struct ORX_MonitoringForwarderApplicationRegistry *r,
                                                                   const char *fully_qualified_name,
                                                                   const uint8_t guid[16]) ORX_NOEXCEPT;
/* The application `resource` names, owned by participant_guid; null on
 * failure and when another matched participant owns it. */
ORXDllExport struct ORX_MonitoringForwarderApplicationResourceImpl *
ORX_MonitoringForwarderApplicationRegistry_assertApplicationResource(
    struct ORX_MonitoringForwarderApplicationRegistry *r, const char *name, const DDS_Monitoring_Resource *resource,
    const uint8_t participant_guid[16]) ORX_NOEXCEPT;
/* Not held: a warning, 1. */
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_deleteApplicationResource(
    struct ORX_MonitoringForwarderApplicationRegistry *r, const uint8_t guid[16]) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_getApplicationCount(
    struct ORX_MonitoringForwarderApplicationRegistry *r) ORX_NOEXCEPT;

ORXDllExport struct ORX_MonitoringForwarderMonitoringParticipant *
ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(
    struct ORX_MonitoringForwarderApplicationRegistry *r, const uint8_t guid[16]) ORX_NOEXCEPT;
/* A new participant gets a valid *destination_handle and a pending
 * request; a known one leaves it nil. */
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_assertParticipant(
    struct ORX_MonitoringForwarderApplicationRegistry *r, DDS_InstanceHandle_t *destination_handle,
    const uint8_t guid[16], const DDS_InstanceHandle_t *event_writer_handle,
    const struct ORX_MonitoringForwarderProductVersion *product_version) ORX_NOEXCEPT;
/* Deletes the participant's applications, last listed first, each with a
 * deletion Event to the sink (may be null: none), then the participant. An
 * unknown participant: 1. */
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_removeParticipant(
    struct ORX_MonitoringForwarderApplicationRegistry *r, ORX_MonitoringForwarderDeletionSinkFnc sink, void *sink_data,
    const uint8_t guid[16]) ORX_NOEXCEPT;
/* An Application Event with valid data published by participant_guid. */
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(
    struct ORX_MonitoringForwarderApplicationRegistry *r, const DDS_Monitoring_Event *event,
    const uint8_t participant_guid[16]) ORX_NOEXCEPT;
/* Hands each pending participant to request (may be null) and empties
 * the list. */
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest(
    struct ORX_MonitoringForwarderApplicationRegistry *r, ORX_MonitoringForwarderRegistryRequestFnc request,
    void *request_data) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(
    struct ORX_MonitoringForwarderApplicationRegistry *r) ORX_NOEXCEPT;

/* The applications in GUID order; the entries point into the registry. */
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_getApplicationsAsSequence(
    struct ORX_MonitoringForwarderApplicationRegistry *r,
    struct ORX_MonitoringOpaqueResourceSeq *applications) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_findMatchingApplications(
    struct ORX_MonitoringForwarderApplicationRegistry *r, struct ORX_MonitoringOpaqueResourceSeq *applications,
    const char *expression) ORX_NOEXCEPT;
/* Adds the destination handle of the owner of every application the
 * expression selects, when its product version is at least
 * minimum_version (major, minor; an unknown version counts as this
 * system's own, see CommandManager.h), to the command handler; an owner
 * selected twice is one destination. 0 when the expression does not parse
 * or a destination cannot be added. */
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_assertMatchingDestinations(
    struct ORX_MonitoringForwarderApplicationRegistry *r, struct ORX_MonitoringForwarderCommandHandler *handler,
    const char *expression, const uint8_t minimum_version[2]) ORX_NOEXCEPT;
/* The navigation of the registry's applications for the path
 * expressions: a flat list. */
ORXDllExport const struct ORX_MonitoringOpaqueResourceInterface *
ORX_MonitoringForwarderApplicationResource_getInterface(void) ORX_NOEXCEPT;

/* A logging-level command done without error, applied to the registry's
 * copy of the logging configurations: for each group, in order, the
 * applications its selector names get each of its settings, forwarding
 * levels when forwarding, else collection levels. An entry of the same
 * facility takes the verbosity (collection levels: EMERGENCY to ERROR
 * stored as ERROR, NOTICE and INFORMATIONAL as INFORMATIONAL); an unlisted
 * MIDDLEWARE facility is appended with the verbosity as requested; any
 * other unlisted facility is left alone. A group whose selector fails is
 * skipped (logged). */
ORXDllExport int32_t ORX_MonitoringForwarderApplicationRegistry_applyLoggingLevelChange(
    struct ORX_MonitoringForwarderApplicationRegistry *r, const struct DDS_Monitoring_LoggingGroupSeq *logging_groups,
    int32_t forwarding) ORX_NOEXCEPT;

/* Fills the registry's deletion Event for the application. */
ORXDllExport int32_t ORX_MonitoringApplicationRegistry_populateSample(
    struct ORX_MonitoringForwarderApplicationRegistry *r,
    const struct ORX_MonitoringForwarderApplicationResourceImpl *application) ORX_NOEXCEPT;

/* Text announced by a peer made fit for a log line: printable ASCII kept,
 * every other byte as \xHH, at most size - 1 characters (a cut text ends
 * in "..."). Always terminated when size > 0. */
ORXDllExport void ORX_MonitoringForwarder_escapeForLog(char *out, size_t size, const char *text) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_forwarder_ApplicationRegistry_h */
