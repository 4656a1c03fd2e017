/* The participant's service request channel: the builtin writer
 * (0x00020082) and reader (0x00020087) of the topic "PRESServiceRequest"
 * (type "DDS_ServiceRequest", ServiceRequestSample.h), reliable and
 * transient-local, through which a participant sends another directed
 * requests: locator reachability reports, instance-state requests, topic
 * queries. The writer never blocks (maximum blocking time 0): it is written
 * from event threads, and a peer that never acknowledges must not hold
 * them, so a write it has no room for (its history full of requests not
 * yet acknowledged) fails at once with PRES_RETURN_TIMEOUT rather than
 * after waiting 100 ms; its callers drop such a request and count it.
 * The remote side's pair is asserted from its announced vendor builtin
 * endpoint bits 0x1 and 0x2 (PRESParticipant_assertServiceRequestEndpoints)
 * and matches this one; enabling the channel sets those bits in the
 * participant's own data, so it is announced.
 *
 * Every sample the reader receives goes to the service's builtin channel
 * dispatch as a "DDSServiceRequest" sample of its service id, with the
 * sample information the dispatch reads (the sending writer's GUID, valid
 * data), under the participant's exclusive area; the remote-administration
 * samples (service ids 4 and 5) go to the owner's side handler instead,
 * outside that area, when one is installed. The locator ping channel
 * finds the writer through the participant (by its GUID) and writes its
 * reports on it.
 *
 * Lifecycle: new (entities created, nothing enabled) -> enable ->
 * shutdown (entities destroyed; repeatable) -> delete. A failed new has
 * undone what it made. Whoever creates the participant's builtin
 * endpoints creates this channel when the participant's property asks for
 * the channel (PRESServiceRequestChannel_isWanted), before a locator ping
 * channel is enabled.
 */
#ifndef pres_serviceRequest_ServiceRequestChannel_h
#define pres_serviceRequest_ServiceRequestChannel_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESPsReader;
struct PRESPsReaderGroup;
struct PRESPsService;
struct PRESPsWriter;
struct PRESPsWriterGroup;
struct PRESTopic;
struct PRESTypePlugin;
struct VRAKExclusiveArea;
struct VRAKWorker;

#define PRES_SERVICE_REQUEST_CHANNEL_WRITER_OID 0x00020082u
#define PRES_SERVICE_REQUEST_CHANNEL_READER_OID 0x00020087u
/* The participant's vendor builtin endpoint bits of the pair. */
#define PRES_SERVICE_REQUEST_CHANNEL_VENDOR_WRITER 0x1u
#define PRES_SERVICE_REQUEST_CHANNEL_VENDOR_READER 0x2u
/* Samples each instance (sending participant) keeps for late or lost
 * acknowledgements. */
#define PRES_SERVICE_REQUEST_CHANNEL_HISTORY_DEPTH 8
/* Instances the reader holds at most: one for every exchange in progress
 * (requests of peers, replies to this participant); the instance of an
 * exchange its writer disposed or unregistered goes once its last sample
 * is taken. A sample of an instance beyond them is dropped. */
#define PRES_SERVICE_REQUEST_CHANNEL_READER_MAX_INSTANCES 8192
/* The writer room the API library gives its participants' channels. */
#define PRES_SERVICE_REQUEST_CHANNEL_EXCHANGE_WRITER_INSTANCES 32

/* Service ids the channel hands to its side handler instead of the
 * service's dispatch: the monitoring library's remote administration
 * (a request, and a reply or the dispose that follows one). */
#define PRES_SERVICE_REQUEST_MONITORING_REQUEST 4
#define PRES_SERVICE_REQUEST_MONITORING_REPLY 5

struct PRESSampleInfo;
struct PRESServiceRequestSample;

/* The owner's handler of the samples of service ids 4 and 5 with valid
 * data, called on the receive thread inside the reader's listener but
 * outside the participant's area; it copies what it keeps. 1 taken, 0
 * refused (counted). */
struct PRESServiceRequestSideHandler {
    int32_t (*onSample)(void *param, const struct PRESServiceRequestSample *sample, const struct PRESSampleInfo *info,
                        struct VRAKWorker *worker);
    void *param;
};

/* What the reader's listener did, counted from new. */
struct PRESServiceRequestChannelCounts {
    uint32_t dispatched; /* handed to the dispatch, which took them */
    uint32_t refused;    /* handed to the dispatch, which failed */
    uint32_t skipped;    /* no valid data (a dispose or unregistration) */
};

struct PRESServiceRequestChannel {
    struct PRESParticipant *participant;
    struct PRESPsService *service;
    struct PRESTypePlugin *typePlugin; /* owned */
    int32_t typeRegistered;            /* 1 while this channel's registration stands */
    struct PRESTopic *topic;
    struct PRESPsReaderGroup *readerGroup;
    struct PRESPsWriterGroup *writerGroup;
    struct PRESPsReader *reader;
    struct PRESPsWriter *writer;
    struct PRESPsReaderListener listener; /* onDataAvailable only */
    int32_t enabled;
    /* Changed by the reader's listener (one receive thread at a time,
     * under the participant's area); read with relaxed atomics. */
    struct PRESServiceRequestChannelCounts counts;
    /* Set before the channel is enabled; empty: ids 4 and 5 go to the
     * dispatch like every other id (which drops them as unknown). */
    struct PRESServiceRequestSideHandler sideHandler;
};

/* Whether the participant's property asks for the channel (both vendor
 * bits of the pair). */
ORXDllExport int32_t PRESServiceRequestChannel_isWanted(const struct PRESParticipant *participant) ORX_NOEXCEPT;

/* A new channel of the participant's publication/subscription service:
 * type registered, topic, groups (the writer group in writerGroupEa; null:
 * the service's), writer and reader created, nothing enabled. Null
 * (logged) on failure, with what was made undone. */
ORXDllExport struct PRESServiceRequestChannel *PRESServiceRequestChannel_new(struct PRESParticipant *participant,
                                                                             struct VRAKExclusiveArea *writerGroupEa,
                                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* As new, with room for writerInstances instances in the writer (0: the
 * builtin default of 4). A participant that answers remote-administration
 * commands needs more: each exchange has an instance of its own, whose
 * room comes back only once its unregistration is acknowledged. */
ORXDllExport struct PRESServiceRequestChannel *
PRESServiceRequestChannel_newWithWriterInstances(struct PRESParticipant *participant,
                                                 struct VRAKExclusiveArea *writerGroupEa, int32_t writerInstances,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Installs the handler of service ids 4 and 5; to be called before
 * enable (the receive thread reads it without a lock). */
ORXDllExport void
PRESServiceRequestChannel_setSideHandler(struct PRESServiceRequestChannel *channel,
                                         const struct PRESServiceRequestSideHandler *handler) ORX_NOEXCEPT;
/* Enables the topic, the groups, the reader and the writer, then
 * announces the pair in the own participant data. 1, or 0 (logged). */
ORXDllExport int32_t PRESServiceRequestChannel_enable(struct PRESServiceRequestChannel *channel,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destroys the reader, the writer, their groups and the topic and
 * unregisters the type (the own participant data keeps the bits, which
 * the participant's property may have asked for). 1, or 0 (logged) at the
 * first failure; a repeated call finishes what is left. */
ORXDllExport int32_t PRESServiceRequestChannel_shutdown(struct PRESServiceRequestChannel *channel,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Shuts down what is left and frees the channel (null: nothing). */
ORXDllExport void PRESServiceRequestChannel_delete(struct PRESServiceRequestChannel *channel,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A copy of the listener's counts. */
ORXDllExport void PRESServiceRequestChannel_getCounts(const struct PRESServiceRequestChannel *channel,
                                                      struct PRESServiceRequestChannelCounts *out) ORX_NOEXCEPT;

/* The reader's listener: takes every sample and dispatches each with
 * valid data (see above). */
ORXDllExport void PRESServiceRequestReaderListener_onDataAvailable(struct PRESPsReaderListener *listener,
                                                                   struct PRESPsReader *reader,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_serviceRequest_ServiceRequestChannel_h */
