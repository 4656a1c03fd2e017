/* The participant's locator ping channel: which of the participant's own
 * locators each remote participant can reach, and the reports that tell
 * every remote participant which of its pings arrive.
 *
 * Records (LocatorPingRecords.cpp): one row of the participant's
 * "locatorRemoteParticipant" table (pres/participant/LocatorTable.h) per
 * (remote participant, local locator). A remote participant asserted in
 * the channel gets one for each locator of the participant's four lists
 * and of the own unicast lists of its local readers and writers; a ping
 * stamps its row (reachable again); the check event ages the rows and
 * sends each participant whose rows changed the list of its still
 * reachable local locators as a locator reachability service request,
 * directed at its service request reader.
 *
 * Destinations (LocatorPingDestinations.cpp): the reference-counted set of
 * remote locators to ping (four lists per remote participant, own lists of
 * remote endpoints), in the channel's destination list without names.
 * Every change is handed on through a one-shot update event of which only
 * the latest posted acts.
 *
 * Calling order: new, enable, then assertions, removals, pings and events
 * from any thread; shutdown, then delete once the facade's event thread
 * has stopped (events posted before shutdown fire once more and do
 * nothing). Lock order: the participant's area, then writerGroupEa (the
 * channel's lock), then the locator table's area or the destination list's
 * area. enabled, epoch and destinationsEpoch change under writerGroupEa.
 */
#ifndef pres_locatorPing_LocatorPingChannel_h
#define pres_locatorPing_LocatorPingChannel_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "netio/destinationList/DestinationList.h"
#include "osapi/utility/RateLimiter.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct PRESLocatorPingReader;
struct PRESLocatorPingWriter;
struct PRESLocatorQosPolicy;
struct PRESParticipant;
struct PRESPsReaderGroup;
struct PRESPsWriterGroup;
struct PRESPsServiceBuiltinChannelForwarder;
struct PRESPsWriter;
struct PRESTopic;
struct PRESTypePlugin;
struct VRAKExclusiveArea;
struct VRAKWorker;

#define PRES_LOCATOR_PING_WRITER_OID 0x00020182u
#define PRES_LOCATOR_PING_READER_OID 0x00020187u
#define PRES_SERVICE_REQUEST_WRITER_OID 0x00020082u
#define PRES_SERVICE_REQUEST_READER_OID 0x00020087u
#define PRES_SERVICE_REQUEST_SECURE_WRITER_OID 0xFF020082u
#define PRES_SERVICE_REQUEST_SECURE_READER_OID 0xFF020087u
/* Service id of a locator reachability request on "DDSServiceRequest". */
#define PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY 2
#define PRES_SERVICE_REQUEST_TOPIC_NAME "DDSServiceRequest"
/* Bits of the own participant data's vendor builtin endpoint word set by
 * an enabled channel; a remote participant with the second runs one. */
#define PRES_LOCATOR_PING_VENDOR_BUILTIN_WRITER 0x4u
#define PRES_LOCATOR_PING_VENDOR_BUILTIN_READER 0x8u

/* Built by the caller of new, copied whole. An infinite period (seconds
 * 0xFFFFFFFF or more) means no such event. */
struct PRESLocatorPingChannelProperty {
    struct ORXNtpTime pingPeriod;
    struct ORXNtpTime checkPeriod;
};

/* One list of locators (count, then the array; count 0 may have null). */
struct PRESLocatorPingLocatorList {
    uint32_t count;
    const struct ORXNetioLocator *locators;
};

/* What the channel needs of a remote participant's announced data;
 * discovery fills it from the participant data it received. */
struct PRESLocatorPingRemoteInfo {
    struct ORXNtpTime reachabilityLeaseDuration;
    /* 1: the participant announced an identity token. */
    int32_t hasIdentityToken;
    struct PRESLocatorPingLocatorList metatrafficMulticast;
    struct PRESLocatorPingLocatorList metatrafficUnicast;
    struct PRESLocatorPingLocatorList defaultMulticast;
    struct PRESLocatorPingLocatorList defaultUnicast;
};

/* An event listener of the channel: the generator's record first, so the
 * callback finds the channel from it. */
struct PRESLocatorPingEventListener {
    struct ORXEventListener listener;
    struct PRESLocatorPingChannel *channel;
};

/* What the forwarder's transformSampleFromPres receives as the request
 * of a locator reachability report ("DDSServiceRequest", service id 2):
 * the sending participant's GUID, the remote participant it is for, and
 * the list of the remote participant's reachable records in key order,
 * each list node directly followed by the record's local locator
 * (struct ORXNetioLocator). */
struct PRESLocatorReachabilityRequest {
    const struct MIGRtpsGuid *participantGuid;
    const struct MIGRtpsGuidPrefix *remotePrefix;
    const struct VRAKInlineList *list;
};

/* What became of one locator reachability report. */
#define PRES_LOCATOR_PING_REPORT_FAILED 0
#define PRES_LOCATOR_PING_REPORT_SENT 1
/* The service request writer had no room for it (its history full of
 * samples the remote readers have not acknowledged): dropped at once,
 * counted, and sent again at the next check. */
#define PRES_LOCATOR_PING_REPORT_DROPPED 2

/* Writes one locator reachability report: the sample (filled by the
 * forwarder), directed at the remote service request reader target; one
 * of PRES_LOCATOR_PING_REPORT_*. Never waits for room in the writer.
 * The default (PRESLocatorPingChannel_writeReport) writes with the given
 * writer through the service; tests replace it to see the reports. */
typedef int32_t (*PRESLocatorPingReportWriteFunction)(struct PRESLocatorPingChannel *channel,
                                                      struct PRESPsWriter *writer, const struct MIGRtpsGuid *target,
                                                      void *sample, struct VRAKWorker *worker);

/* One reachable local locator of a report the check copied out of the
 * table: the list node, directly followed by the locator, as the
 * forwarder reads a report's list. */
struct PRESLocatorPingReportEntry {
    struct VRAKInlineListNode node;
    struct ORXNetioLocator locator;
};

/* One participant the check reports to: its entries are reportEntries
 * [firstEntry, firstEntry + entryCount). complete 0: not every entry could
 * be copied, so it is reported at the next check instead. */
struct PRESLocatorPingReportTarget {
    struct MIGRtpsGuidPrefix prefix;
    int32_t secure;
    int32_t firstEntry;
    int32_t entryCount;
    int32_t complete;
};

struct PRESLocatorPingChannel {
    struct PRESLocatorPingChannelProperty property;
    struct PRESParticipant *participant;
    /* The participant's GUID (entity 0x000001C1): the key of its pings. */
    struct MIGRtpsGuid participantGuid;
    /* Its clock stamps and ages the records; its generator runs the
     * events; its configurator serves the destination list. */
    struct COMMENDFacade *facade;
    struct PRESTypePlugin *typePlugin; /* owned */
    struct PRESTopic *topic;           /* "PRESLocatorPingMessageTopic" */
    int32_t typeRegistered;            /* 1 while this channel's registration stands */
    struct ORXNetioDestinationList destinations;
    struct VRAKExclusiveArea *writerGroupEa; /* the channel's lock */
    /* 1 between enable and shutdown. */
    int32_t enabled;
    /* Generation of the periodic events: + 1 by enable and by shutdown. */
    uint32_t epoch;
    /* Generation of the destination update event: + 1 at every post and
     * by shutdown. */
    uint32_t destinationsEpoch;
    /* The generation of the destinations the ping pass last took over (the
     * latest update event that acted). */
    uint32_t appliedDestinationsEpoch;
    /* 1 when the periodic ping (check) event of the current epoch ended
     * because the channel had no destination, no remote participant to
     * ping or report to; the next update event that finds destinations
     * posts it again. Under writerGroupEa. */
    int32_t pingLapsed;
    int32_t checkLapsed;
    struct PRESLocatorPingEventListener pingListener;
    struct PRESLocatorPingEventListener checkListener;
    struct PRESLocatorPingEventListener updateDestinationsListener;
    const struct PRESPsServiceBuiltinChannelForwarder *forwarder; /* fetched at enable */
    void *serviceRequestSample;                                   /* created at enable, reused */
    struct PRESPsWriter *serviceRequestWriter;
    struct PRESPsWriter *secureServiceRequestWriter; /* only with security enabled */
    PRESLocatorPingReportWriteFunction writeReport;
    /* The channel's own endpoints and their groups (owned; created by new,
     * destroyed by shutdown, the records freed by delete). The reader
     * group uses the service's area, the writer group writerGroupEa. */
    struct PRESPsReaderGroup *readerGroup;
    struct PRESPsWriterGroup *writerGroup;
    struct PRESLocatorPingReader *reader;
    struct PRESLocatorPingWriter *writer;
    /* The ping pass's copy of the enabled destinations (heap, owned),
     * pingLocatorCapacity entries; under writerGroupEa. */
    struct ORXNetioLocator *pingLocators;
    int32_t pingLocatorCapacity;
    /* The check's copies of the reports it sends once the table walk is
     * over (heap, owned, reused by every check; under writerGroupEa). */
    struct PRESLocatorPingReportEntry *reportEntries;
    int32_t reportEntryCapacity;
    struct PRESLocatorPingReportTarget *reportTargets;
    int32_t reportTargetCapacity;
    /* Reports dropped for want of room in the service request writer:
     * changed under writerGroupEa, read with relaxed atomics
     * (PRESLocatorPingChannel_getDroppedReportCount). */
    uint64_t droppedReports;
    /* Admits the warning about dropped reports: a few lines a minute. */
    struct ORXOsapiRateLimiter dropLogLimiter;
};

/* ---- Lifecycle (LocatorPingChannel.cpp) -------------------------------------- */
/* A new channel: destination list, type plug-in registered under
 * "PRESLocatorPingMessage", topic, reader and writer groups, the locator
 * ping reader and writer; not enabled. Null (logged) with what it made
 * undone. */
ORXDllExport struct PRESLocatorPingChannel *PRESLocatorPingChannel_new(
    struct PRESParticipant *participant, struct COMMENDFacade *facade, struct VRAKExclusiveArea *writerGroupEa,
    const struct PRESLocatorPingChannelProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Fetches the service's builtin channel forwarder and the service request
 * writer(s), creates the report sample, enables the topic, the groups, the
 * reader and the writer (which takes the destinations), sets bits 0x4
 * and 0x8 of the own vendor builtin endpoint word, posts the periodic
 * events of the finite periods and becomes the participant's locator ping
 * channel (participantChannels[1], under the participant's area). The
 * first failure returns 0 and leaves the earlier steps done. */
ORXDllExport int32_t PRESLocatorPingChannel_enable(struct PRESLocatorPingChannel *channel,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Retires every posted event, stops being the participant's channel (the
 * participant's reference is cleared under the participant's area, so no
 * assertion, removal or dispatch reaches the channel that delete frees),
 * destroys the reader, the writer, their groups and the topic, withdraws
 * the type registration and deletes the report sample. Repeatable. */
ORXDllExport int32_t PRESLocatorPingChannel_shutdown(struct PRESLocatorPingChannel *channel,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the channel (null is ignored); after shutdown, once the facade's
 * event thread has stopped. */
ORXDllExport void PRESLocatorPingChannel_delete(struct PRESLocatorPingChannel *channel) ORX_NOEXCEPT;
/* Set / clear the writer's suspended flag without a lock (while set, the
 * ping pass succeeds and nothing leaves the process); always 1. */
ORXDllExport int32_t PRESLocatorPingChannel_suspendPingI(struct PRESLocatorPingChannel *channel) ORX_NOEXCEPT;
ORXDllExport int32_t PRESLocatorPingChannel_resumePingI(struct PRESLocatorPingChannel *channel) ORX_NOEXCEPT;
/* Drops one reference of each of the four lists' locators from the
 * destinations (the first failure returns 0), then every record of the
 * participant (a failure is logged and the call goes on) and its instance
 * in the locator ping reader. */
ORXDllExport int32_t PRESLocatorPingChannel_removeRemoteParticipant(struct PRESLocatorPingChannel *channel,
                                                                    const struct MIGRtpsGuidPrefix *prefix,
                                                                    const struct PRESLocatorPingRemoteInfo *remote,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The participant's removeLocatorPingRemoteParticipant discovery hook
 * (ParticipantDiscoveryHooks.h) for this channel, with channel the
 * participant's participantChannels[1]: the four lists the remote
 * participant's record held (any may be null) go to
 * PRESLocatorPingChannel_removeRemoteParticipant. 0 for a null channel. */
ORXDllExport int32_t PRESLocatorPingChannel_removeRemoteParticipantHook(
    void *channel, const struct MIGRtpsGuidPrefix *prefix, const struct PRESLocatorQosPolicy *metatrafficMulticast,
    const struct PRESLocatorQosPolicy *metatrafficUnicast, const struct PRESLocatorQosPolicy *defaultMulticast,
    const struct PRESLocatorQosPolicy *defaultUnicast, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One ping pass: under writerGroupEa, every enabled destination of the
 * list, in list order, is sent one ping that names it
 * (PRESLocatorPingWriter_write). The destinations are copied first and the
 * list's area left before the writes, since the writer's tables must not
 * be entered inside it. The first failed write ends the pass (0). */
ORXDllExport int32_t PRESLocatorPingChannel_pingRemoteLocators(struct PRESLocatorPingChannel *channel,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The ping event (ORXEventListener form): under writerGroupEa, a current
 * cookie runs a ping pass (a failure is logged) and re-arms at now +
 * pingPeriod; a stale one does nothing and ends. */
ORXDllExport int32_t PRESLocatorPingEventGeneratorListener_onPingRemoteLocatorsEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The check event (ORXEventListener form): under writerGroupEa, a current
 * cookie runs PRESLocatorPingChannel_checkLocalLocators and re-arms at now
 * + checkPeriod; a stale one does nothing and ends. */
ORXDllExport int32_t PRESLocatorPingEventGeneratorListener_onCheckLocalLocatorsEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Destinations (LocatorPingDestinations.cpp) ------------------------------ */
/* One reference more on each locator; a new (or re-enabled) destination of
 * an enabled channel posts the update event. */
ORXDllExport int32_t PRESLocatorPingChannel_addDestinations(struct PRESLocatorPingChannel *channel,
                                                            const struct ORXNetioLocator *locators, int32_t count,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One reference less on each locator (a locator that is no destination
 * changes nothing); a destination left without references goes and, in
 * an enabled channel, posts the update event. */
ORXDllExport int32_t PRESLocatorPingChannel_removeDestinations(struct PRESLocatorPingChannel *channel,
                                                               const struct ORXNetioLocator *locators, int32_t count,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the old locators missing from the new list, then adds the new
 * ones missing from the old list (class, address and port compared); a
 * locator in both keeps its one reference. */
ORXDllExport int32_t PRESLocatorPingChannel_updateDestinations(struct PRESLocatorPingChannel *channel,
                                                               const struct PRESLocatorPingLocatorList *oldList,
                                                               const struct PRESLocatorPingLocatorList *newList,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The four lists (metatraffic multicast, metatraffic unicast, default
 * multicast, default unicast): added for a new participant (previous
 * null), updated list by list against the previous data otherwise. */
ORXDllExport int32_t PRESLocatorPingChannel_assertRemoteParticipantDestinations(
    struct PRESLocatorPingChannel *channel, const struct PRESLocatorPingRemoteInfo *remote,
    const struct PRESLocatorPingRemoteInfo *previous, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A remote endpoint's own unicast list (unicastDerived 0) and multicast
 * locator (null or kind -1: none), each added, or updated against the
 * previous ones when given. */
ORXDllExport int32_t PRESLocatorPingChannel_assertRemoteEndpointDestinations(
    struct PRESLocatorPingChannel *channel, const struct MIGRtpsGuid *guid, int32_t unicastDerived,
    const struct PRESLocatorPingLocatorList *unicast, const struct PRESLocatorPingLocatorList *previousUnicast,
    const struct ORXNetioLocator *multicast, const struct ORXNetioLocator *previousMulticast,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The one-shot update event: under writerGroupEa, only the latest posted
 * (cookie not older than destinationsEpoch) acts; never re-armed. */
ORXDllExport int32_t PRESLocatorPingEventGeneratorListener_onUpdateWriteDestinationsEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Records and reports (LocatorPingRecords.cpp) ----------------------------- */
/* Asserts the participant's destinations; for a new participant (previous
 * null) also one record per local locator (the participant's four lists,
 * then the own unicast lists of the local readers and writers; endpoints
 * on the participant's locators add none), reachable and unreported, with the participant's reachability lease and secure
 * flag (local security enabled and an identity token announced). An
 * update leaves the records as they are. */
ORXDllExport int32_t PRESLocatorPingChannel_assertRemoteParticipant(struct PRESLocatorPingChannel *channel,
                                                                    const struct MIGRtpsGuidPrefix *prefix,
                                                                    const struct PRESLocatorPingRemoteInfo *remote,
                                                                    const struct PRESLocatorPingRemoteInfo *previous,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One walk over the records in key order: a reachable record whose lease
 * has run out becomes unreachable and unreported; each participant with
 * an unreported record, and one of whose pings was heard, is to be sent
 * the list of its reachable records. A participant whose pings were never
 * heard is sent nothing (a flood of announced participants that never
 * ping costs no writes); it is reported once its first ping arrives.
 * The reports are copied out during the walk and written once the table
 * cursor is finished, so no write happens inside the table. A report that
 * does not go out (failed, or dropped for want of room in the writer,
 * which never waits) leaves that participant's records unreported, so the
 * next check sends the list again. 1, or 0 when a report failed (a drop
 * is no failure). Called under writerGroupEa. */
ORXDllExport int32_t PRESLocatorPingChannel_checkLocalLocators(struct PRESLocatorPingChannel *channel,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Fills the report sample through the forwarder ("DDSServiceRequest",
 * service id 2, {participant GUID, prefix} and the list of nodes, each
 * followed by its locator) and writes it to the remote service request
 * reader (secure one when secure). One of PRES_LOCATOR_PING_REPORT_*: a
 * drop is counted and logged rate-limited, a failure logged. */
ORXDllExport int32_t PRESLocatorPingChannel_sendLocatorList(struct PRESLocatorPingChannel *channel,
                                                            const struct MIGRtpsGuidPrefix *prefix, int32_t secure,
                                                            const struct VRAKInlineList *list,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The default report writer: PRESPsWriter_writeInternal directed at
 * target. The service request writer does not block (its maximum
 * blocking time is 0), so a write it has no room for fails at once and
 * is reported as dropped. */
ORXDllExport int32_t PRESLocatorPingChannel_writeReport(struct PRESLocatorPingChannel *channel,
                                                        struct PRESPsWriter *writer, const struct MIGRtpsGuid *target,
                                                        void *sample, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Reports dropped so far for want of room in the service request writer. */
ORXDllExport uint64_t PRESLocatorPingChannel_getDroppedReportCount(const struct PRESLocatorPingChannel *channel)
    ORX_NOEXCEPT;
/* What the locator ping reader does with one received alive ping, sent by
 * writerGuid: a ping of this participant, one whose GUID prefix is not
 * the sending writer's, one without a locator, or one naming a locator
 * that is neither in the participant's own four lists nor one the sender
 * has a record of (a local endpoint's own locator) changes nothing (0,
 * *ignored 1); otherwise the record of (sender, locator) is stamped, or
 * added when the sender has records (1). The participant's own lists are
 * read without its area: the caller runs where they do not change (they
 * are fixed while the participant is enabled) or holds that area. */
ORXDllExport int32_t PRESLocatorPingChannel_onPing(struct PRESLocatorPingChannel *channel, int32_t *ignored,
                                                   const struct MIGRtpsGuid *writerGuid,
                                                   const struct MIGRtpsGuid *pingGuid,
                                                   const struct ORXNetioLocator *pingLocator,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_locatorPing_LocatorPingChannel_h */
