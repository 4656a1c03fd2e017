/* The anonymous writer service: the protocol writer service for local
 * writers that keep no state per remote reader.
 *
 * Such a writer sends each sample once to a destination group of the
 * sender (every locator of every remote reader asserted on it), re-sends
 * its newest sample (or a HEARTBEAT) on a timer to the whole group, can
 * re-send the newest sample on a second timer to one multicast locator of
 * its own (the domain broadcast, in the "RTPX" message form) and asserts
 * its liveliness with HEARTBEATs. Nothing is repaired: the service has no
 * submessage handler and no acknowledgement state. The presentation layer
 * drives it only through the writer-service record at its head.
 *
 *     struct COMMENDAnonWriterService *s =
 *         COMMENDAnonWriterService_new(database, facade, &tableProperty, ea, worker);
 *     struct COMMENDWriterService *w = &s->parent;   // what the presentation layer holds
 *     w->createWriter(w, &writerWR, oid, &sampleListener, NULL, NULL, cookie, &property,
 *                     NULL, NULL, NULL, NULL, NULL, writerEa, worker);
 *     w->assertRemoteReader(w, NULL, NULL, &writerWR, NULL, &readerGuid, NULL, NULL, NULL,
 *                           &locators, worker);          // COMMENDAnonWriterServiceRemoteReaderLocators
 *     w->write(w, NULL, &writerWR, NULL, NULL, &sample.sample, NULL, NULL, NULL, worker);
 *     ...
 *     w->destroyWriter(w, oid, worker);
 *     w->shutdown(w, worker);
 *     ... database clean-up until the tables are gone ...
 *     w->deleteService(w, worker);
 *
 * The events a service posts name its listener records, so the facade's
 * event generator must have stopped firing before the service is deleted
 * (the facade stops its event thread first).
 *
 * Results are 1 on success and 0 on failure unless a comment says
 * otherwise. Log lines use the COMMEND module with the anonymous-writer
 * submodule bit.
 */
#ifndef commend_anonw_AnonWriterService_h
#define commend_anonw_AnonWriterService_h

#include <stdint.h>

#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "mig/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/WeakReference.h"

#define COMMEND_ANON_WRITER_TABLE_NAME "commend anon writer"
#define COMMEND_ANON_REMOTE_READER_TABLE_NAME "commend anon remote reader"

/* Writers whose last asserted remote reader receives their undirected
 * samples with target locators: the two participant-announcement writers
 * and the stateless-message writer. */
#define COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER 0x000100C2u
#define COMMEND_ANON_WRITER_OBJECT_ID_PARTICIPANT_ANNOUNCER_SECURE 0x00010082u
#define COMMEND_ANON_WRITER_OBJECT_ID_STATELESS_MESSAGE 0x00020182u

/* Destinations chosen for one directed or targeted sample that live in
 * place; more are allocated. */
#define COMMEND_ANON_WRITER_DESTINATION_ARRAY_INLINE 16

/* Expected remote readers per writer (sizes the destination skiplists). */
#define COMMEND_ANON_WRITER_SKIPLIST_EXPECTED_NODES 1000

ORX_EXTERN_C_BEGIN

struct ORXNetioSenderDestinationGroup;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKWorker;

/* The writer property the presentation layer fills before createWriter and
 * setWriterProperty: what the local-writer read-only area is filled from,
 * then the members of this service. */
struct COMMENDAnonWriterServiceWriterProperty {
    struct COMMENDLocalWriterProperty local;
    struct ORXNtpTime livelinessPeriod; /* infinite: no liveliness event; zero: none either */
    int32_t transportPriority;
    struct MIGGeneratorSecurityProperty securityProperty;
    int32_t sendsDataPeriodically;     /* 1: the broadcast sends the newest sample; 0: a HEARTBEAT */
    struct ORXNtpTime broadcastPeriod; /* zero at creation: no periodic event ever */
    struct ORXNtpTime domainBroadcastPeriod;
    struct ORXNetioLocator domainBroadcastLocator; /* kind -1: none */
};

/* Fills the defaults: 30 s broadcast of the newest sample, no liveliness
 * event, no domain broadcast, priority 0, no protection. */
ORXDllExport void
COMMENDAnonWriterServiceWriterProperty_initialize(struct COMMENDAnonWriterServiceWriterProperty *property) ORX_NOEXCEPT;

/* The growth of the two tables: {initial, maximal, increment, hash bucket
 * count}, writer table first. */
struct COMMENDAnonWriterServiceTableGrowth {
    int32_t initial;
    int32_t maximal;
    int32_t increment;
    int32_t bucketCount;
};
struct COMMENDAnonWriterServiceTableProperty {
    struct COMMENDAnonWriterServiceTableGrowth writerTable;
    struct COMMENDAnonWriterServiceTableGrowth remoteReaderTable;
};
#define COMMEND_ANON_WRITER_SERVICE_TABLE_PROPERTY_DEFAULT                                                             \
    {                                                                                                                  \
        {4, -1, -1, 1}, { 4, -1, -1, 1 }                                                                               \
    }

/* Read-only area of a writer record. */
struct COMMENDAnonWriterRO {
    struct COMMENDLocalWriterRO local; /* holds the writer cookie */
    int32_t sendsDataPeriodically;
    int32_t periodicEventsDisabled; /* the broadcast period at creation was zero */
};

/* Read-write area of a writer record. Changed only through the record's
 * exclusive area (the one given to createWriter). */
struct COMMENDAnonWriterRW {
    int32_t transportPriority;
    uint32_t livelinessGeneration;
    struct ORXNtpTime livelinessPeriod;
    struct VRAKSequenceNumber firstSn;
    struct VRAKSequenceNumber lastSn;
    struct VRAKSequenceNumber secondFirstSn;
    struct VRAKSequenceNumber secondLastSn;
    struct ORXNtpTime broadcastPeriod;
    const struct COMMENDWriterSampleListener *sampleListener; /* null once being destroyed */
    struct MIGGeneratorSecurityProperty securityProperty;
    struct ORXNetioSenderDestinationGroup *destinationGroup;
    uint32_t broadcastGeneration;
    uint32_t heartbeatCount;
    struct ORXNtpTime domainBroadcastPeriod;
    uint32_t domainBroadcastGeneration;
    struct ORXNetioLocator domainBroadcastLocator; /* kind -1 when there is no destination */
    struct VRAKWeakReference domainBroadcastDestination;
    struct VRAKWeakReference lastRemoteReader;
    int32_t groupMessageSizeMax;
    int32_t domainBroadcastMessageSizeMax;
    struct VRAKSkiplistDescription skiplistDescription;
    struct COMMENDLocalWriterState writerState; /* the generator switches the sample checks read */
};

/* Key of a remote-reader record: five words compared as unsigned. */
struct COMMENDAnonWriterRemoteReaderKey {
    uint32_t writerObjectId;
    struct MIGRtpsGuid remoteReaderGuid;
};

/* A node of a remote reader's destination skiplist, ordered by the
 * destination's weak reference. */
struct COMMENDAnonWriterServiceDestinationWR {
    struct VRAKWeakReference destination;
    int32_t renewedCount;   /* references added by the full-list assertion in progress */
    int32_t referenceCount; /* references this reader holds on the destination and its group membership */
};

/* assertRemoteReader's reader property: a list of ORXNetioLocatorInlineNode.
 * changesOnly 0: the reader's whole locator set (disabled locators are
 * skipped); 1: changes, disabled = 1 removed and 0 added. */
struct COMMENDAnonWriterServiceRemoteReaderLocators {
    const struct VRAKInlineList *locators;
    int32_t changesOnly;
};

/* A target locator of a sample. */
struct COMMENDAnonWriterServiceTargetLocator {
    struct VRAKInlineListNode node; /* first */
    struct ORXNetioLocatorInfo info;
};

/* The sample the presentation layer passes to write: the generator sample
 * and what chooses its destinations. A zero directed reader GUID, no
 * target locators and no explicit destinations (sample.destinations) send
 * to every destination of the writer. */
struct COMMENDAnonWriterServiceSample {
    struct MIGGeneratorSample sample; /* first: write receives its address */
    struct MIGRtpsGuid directedReaderGuid;
    const struct VRAKInlineList *targetLocators; /* of COMMENDAnonWriterServiceTargetLocator, or null */
    int32_t targetLocatorCount;
};

/* An event listener of the service: the event generator's record and the
 * service it belongs to. */
struct COMMENDAnonWriterServiceEventListener {
    struct ORXEventListener parent; /* first */
    struct COMMENDAnonWriterService *service;
};

/* The service. parent's transport plug-in pool stays null: anonymous
 * writers keep no transport encapsulation arrays. */
struct COMMENDAnonWriterService {
    struct COMMENDWriterService parent; /* first */
    struct VRAKCursorPerWorker *writerCursors;
    struct VRAKCursorPerWorker *remoteReaderCursors;
    struct COMMENDAnonWriterServiceEventListener livelinessListener;
    struct COMMENDAnonWriterServiceEventListener broadcastListener;
    struct COMMENDAnonWriterServiceEventListener domainBroadcastListener;
    struct VRAKFastBufferPool *destinationPool; /* of COMMENDAnonWriterServiceDestinationWR */
    struct VRAKWeakReference writerTable;
    struct VRAKWeakReference remoteReaderTable;
};

/* All five arguments are required; null on failure. */
ORXDllExport struct COMMENDAnonWriterService *
COMMENDAnonWriterService_new(struct VRAKDatabase *database, struct COMMENDFacade *facade,
                             const struct COMMENDAnonWriterServiceTableProperty *tableProperty,
                             struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Creates the writer record (object id not yet used) under the exclusive
 * area given last but one and posts its periodic events. A null sequence
 * number gives (0, 1), lastSn (0, 0). A zero liveliness period posts no
 * liveliness event (it would fire at once for ever). Refused before
 * anything is made (logged "!precondition"): an object id in use, and a
 * null service, sample listener, exclusive area or worker. A null sample
 * listener marks a writer being destroyed, which every later call then
 * refuses without a log line, so a writer cannot be made without one; the
 * activity and status listeners are not read and may be null. */
ORXDllExport int32_t COMMENDAnonWriterService_createWriter(
    struct COMMENDWriterService *service, struct VRAKWeakReference *writerWROut, uint32_t writerObjectId,
    const struct COMMENDWriterSampleListener *sampleListener,
    const struct COMMENDWriterActivityListener *activityListener,
    const struct COMMENDWriterStatusListener *statusListener, const void *writerCookie, const void *property,
    const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *lastSn,
    const struct VRAKSequenceNumber *secondFirstSn, const struct VRAKSequenceNumber *secondLastSn, void *further,
    struct VRAKExclusiveArea *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A zero liveliness, broadcast or domain-broadcast period given here ends
 * that event: none is posted for it (it would fire at once for ever). */
ORXDllExport int32_t COMMENDAnonWriterService_setWriterProperty(struct COMMENDWriterService *service,
                                                                const struct VRAKWeakReference *writerWR,
                                                                const void *property,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDAnonWriterService_destroyWriter(struct COMMENDWriterService *service,
                                                            uint32_t writerObjectId,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* remoteReaderProperty: a COMMENDAnonWriterServiceRemoteReaderLocators. */
ORXDllExport int32_t COMMENDAnonWriterService_assertRemoteReader(
    struct COMMENDWriterService *service, struct VRAKWeakReference *remoteReaderWROut, int32_t *existedOut,
    const struct VRAKWeakReference *writerWR, void *further, const struct MIGRtpsGuid *remoteReaderGuid, void *further2,
    void *further3, void *further4, const void *remoteReaderProperty, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDAnonWriterService_removeRemoteReader(struct COMMENDWriterService *service,
                                                                 uint32_t writerObjectId,
                                                                 const struct MIGRtpsGuid *remoteReaderGuid,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* sample: the generator sample at the head of a
 * COMMENDAnonWriterServiceSample. A directed sample whose remote reader
 * has more destinations than the in-place array holds gets an array of
 * the reader's destination count. Target locators only pick among the
 * writer's destinations (matching none sends nothing). A sample whose
 * generator-sample `destinations` list is not empty (a resend to given
 * locators, ExplicitDestinationSend.h) goes to those locators only, each
 * registered with the sender for the send, whether or not the writer's
 * group holds them; the directed reader and target locators are then not
 * read, and a sample that would need DATA_FRAG fails. The caller bounds
 * and checks those locators. */
ORXDllExport int32_t COMMENDAnonWriterService_write(
    struct COMMENDWriterService *service, struct VRAKSequenceNumber *snOut, const struct VRAKWeakReference *writerWR,
    const struct VRAKSequenceNumber *firstSn, const struct VRAKSequenceNumber *secondFirstSn,
    struct MIGGeneratorSample *sample, void *further, const struct ORXNtpTime *jobTime,
    const struct COMMENDFilterStatus *filterStatus, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDAnonWriterService_stateChanged(struct COMMENDWriterService *service,
                                                           const struct VRAKWeakReference *writerWR,
                                                           const struct VRAKSequenceNumber *firstSn,
                                                           const struct VRAKSequenceNumber *lastSn,
                                                           const struct VRAKSequenceNumber *secondFirstSn,
                                                           const struct VRAKSequenceNumber *secondLastSn,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDAnonWriterService_assertLiveliness(struct COMMENDWriterService *service,
                                                               const struct VRAKWeakReference *writerWR,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDAnonWriterService_shutdown(struct COMMENDWriterService *service,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void COMMENDAnonWriterService_delete(struct COMMENDWriterService *service,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destinations in the writer's group; -1 on failure. */
ORXDllExport int32_t COMMENDAnonWriterService_getDestinationCount(struct COMMENDAnonWriterService *service,
                                                                  uint32_t writerObjectId,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The three event handlers (listener first; its service is the one they
 * work for). A period of zero is never re-armed. */
ORXDllExport int32_t COMMENDAnonWriterService_onLivelinessEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDAnonWriterService_onBroadcastEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDAnonWriterService_onDomainBroadcastEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether the sample goes as DATA or DATA_FRAG (*fragmentOut) to the group
 * (or the domain-broadcast destination). 0 with *noReadersOut = 1 when no
 * destination size is known yet. */
ORXDllExport int32_t COMMENDAnonWriterService_checkFragmentationSupport(
    struct COMMENDFacade *facade, int32_t *noReadersOut, int32_t *fragmentOut, struct MIGGeneratorSample *sample,
    const struct COMMENDAnonWriterRO *readOnlyArea, struct COMMENDAnonWriterRW *readWriteArea,
    int32_t forDomainBroadcast, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One DATA, or DATA_FRAG submessages numbered from 1 until the sample's
 * serialized data is covered. */
ORXDllExport int32_t COMMENDAnonWriterService_addDataOrDataFrag(
    struct MIGGenerator *generator, const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
    const struct MIGGeneratorSample *sample, int32_t fragment, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Adds the destination of locatorInfo for a remote reader (to the writer's
 * group and the reader's skiplist); the node, or null. statusOut: 0, or 2
 * when no installed transport reaches the locator. When the node cannot be
 * listed, the sender references just taken are given back. */
ORXDllExport struct COMMENDAnonWriterServiceDestinationWR *COMMENDAnonWriterService_addDestination(
    struct COMMENDAnonWriterService *service, int32_t *statusOut, int32_t *firstUnreachable,
    const struct ORXNetioLocatorInfo *locatorInfo, struct COMMENDAnonWriterRW *writerRW, struct VRAKSkiplist *skiplist,
    const struct MIGRtpsGuid *remoteReaderGuid, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Unlinks the node and gives it back; the skiplist node before it (a walk
 * goes on from its successor; the head when it was the first), or null
 * when the node was not listed. The sender's references are the caller's. */
ORXDllExport struct VRAKSkiplistNode *COMMENDAnonWriterService_removeDestinationNode(
    struct VRAKSkiplist *skiplist, struct COMMENDAnonWriterServiceDestinationWR *node,
    struct VRAKFastBufferPool *destinationPool, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* commend_anonw_AnonWriterService_h */
