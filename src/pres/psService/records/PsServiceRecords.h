/* The records of the publication/subscription service that the endpoint
 * operations (PsWriter*, PsEndpointEA) work on: the entity records the API
 * library holds as handles, the read-only and read-write areas of the
 * service tables' rows, the match records, and the service record itself.
 *
 * Ownership: the service core creates the tables ("pres psWriter",
 * "pres writer matching remote reader", "pres psRemoteReader",
 * "pres semaphore", ...), their rows and the entity records, and fills
 * every field below; the endpoint operations read and change the fields
 * they name under the row's exclusive area. Until the service core is
 * built, a test rig (tests/pres/psService/PsServiceRig.h) stands in for it:
 * it creates these records, matches remote readers configured by hand and
 * hands the writer services to the records, no more.
 *
 * The read-write area of a writer row lists the fields the write,
 * instance, loan and matching operations use, in the row's order; the
 * fields of statuses, listeners, batching, throttling and topic queries
 * are added with the operations that use them.
 */
#ifndef pres_psService_PsServiceRecords_h
#define pres_psService_PsServiceRecords_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/collator/Collator.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/psService/records/PsTopicQuery.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsEndpointRecords.h"
#include "pres/psService/records/PsFilterMatch.h"
#include "pres/psService/records/PsReaderContentFilter.h"
#include "pres/psService/records/PsReaderQueueEvents.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsTypeLookupChannels.h"
#include "pres/readCondition/ReadCondition.h"
#include "pres/readerQueue/GroupSampleList.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/WeakReference.h"
#include "commend/common/FilterStatus.h"

/* Table names, used in the log lines as they stand. */
#define PRES_PS_SERVICE_WRITER_TABLE "pres psWriter"
#define PRES_PS_SERVICE_READER_TABLE "pres psReader"
#define PRES_PS_SERVICE_REMOTE_READER_TABLE "pres psRemoteReader"
#define PRES_PS_SERVICE_REMOTE_WRITER_TABLE "pres psRemoteWriter"
#define PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE "pres filtered writer remote reader"
#define PRES_PS_SERVICE_SEMAPHORE_TABLE "pres semaphore"
#define PRES_PS_SERVICE_WRITER_MATCHING_TABLE "pres writer matching remote reader"
#define PRES_PS_SERVICE_READER_MATCHING_TABLE "pres reader matching remote writer"
#define PRES_PS_SERVICE_WRITER_GROUP_TABLE "pres psWriterGroup"
#define PRES_PS_SERVICE_READER_GROUP_TABLE "pres psReaderGroup"
#define PRES_PS_SERVICE_REMOTE_PARTICIPANT_SHARE_TABLE "pres remote participant share"

/* Status bits of endpoint status conditions, listener masks and
 * status-change masks. */
#define PRES_PS_STATUS_SAMPLE_LOST 0x2u
#define PRES_PS_STATUS_DATA_ON_READERS 0x4u
#define PRES_PS_STATUS_SAMPLE_REJECTED 0x8u
#define PRES_PS_STATUS_READER_LIVELINESS_CHANGED 0x10u
#define PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED 0x20u
#define PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS 0x40u
#define PRES_PS_STATUS_DATA_AVAILABLE 0x80u
#define PRES_PS_STATUS_LIVELINESS_LOST 0x100u
#define PRES_PS_STATUS_OFFERED_DEADLINE_MISSED 0x200u
#define PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS 0x400u
#define PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED 0x800u
#define PRES_PS_STATUS_PUBLICATION_MATCHED 0x2000u
#define PRES_PS_STATUS_SUBSCRIPTION_MATCHED 0x4000u
#define PRES_PS_STATUS_RELIABLE_QUEUE 0x8000u
#define PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED 0x100000u

/* Entity states. */
#define PRES_PS_ENTITY_STATE_ENABLED 1
#define PRES_PS_ENTITY_STATE_DESTROYED 3

/* Low six bits of an endpoint object id's kind byte; bit 7 marks builtin. */
#define PRES_PS_ENTITY_KIND_MASK 0x3Fu
#define PRES_PS_ENTITY_KIND_BUILTIN 0x80u

#define PRES_PS_RELIABILITY_RELIABLE 2
#define PRES_PS_ACCESS_SCOPE_GROUP 2

/* sampleManagement of a writer. */
#define PRES_PS_SAMPLE_MANAGEMENT_UNKNOWN 0
#define PRES_PS_SAMPLE_MANAGEMENT_LOANED 1
#define PRES_PS_SAMPLE_MANAGEMENT_UNMANAGED 2

/* The writer row's read-only flag of an anonymous writer. */
#define PRES_PS_WRITER_FLAG_ANONYMOUS 0x2u

/* Match states. */
#define PRES_PS_MATCH_STATE_ALIVE 1
#define PRES_PS_MATCH_STATE_NOT_ALIVE 2
#define PRES_PS_MATCH_STATE_DESTROYED 0x40000004
/* ---- Match link state (PsServiceLink.h, PsMatchRemoval.h) ---- */
/* A match asserted and never linked yet. */
#define PRES_PS_MATCH_STATE_NEVER_LINKED 0x40000000
/* Service mask bits of a match. */
#define PRES_PS_MATCH_SERVICE_BEST_EFFORT 1
#define PRES_PS_MATCH_SERVICE_RELIABLE 2
#define PRES_PS_MATCH_SERVICE_ANONYMOUS 4
#define PRES_PS_RELATED_UNLINK_IDLE 0
#define PRES_PS_RELATED_UNLINK_DONE 1
#define PRES_PS_RELATED_UNLINK_PENDING 2
/* ---- end ---- */

/* A matched reader without a filter index. */
#define PRES_PS_FILTER_INDEX_NONE 0x7FFFFFFF

/* The longest cookie a deferred write keeps. */
#define PRES_PS_DEFERRED_WRITE_COOKIE_MAX 24
#define PRES_PS_DEFERRED_WRITE_PROPERTY "dds.data_writer.enable_deferred_write"

/* Highest filter index + 1 that the filter status of a write tracks in
 * its first word (the extension words are not used by this path yet). */
#define PRES_PS_FILTER_STATUS_BITS 32

ORX_EXTERN_C_BEGIN

struct COMMENDReaderService;
struct PRESInterceptorHandleState;
struct PRESInstanceStateRequestService;
struct COMMENDWriterService;
struct ORXCdrStream;
struct ORXClock;
struct ORXEventGenerator;
struct PRESReaderQueueVirtualWriterList;
struct ORXOsapiSemaphore;
struct PRESFilterSampleInfo;
struct PRESOdbcDatabaseConnectionGroup;
struct PRESParticipant;
struct PRESPsReaderConditions;
struct PRESPsReaderQueue;
struct PRESPsReaderQueueRemoteWriterQueue;
struct PRESCstReaderCollatorRemoteWriterQueue;
struct PRESPsService;
struct PRESTypePlugin;
struct PRESWriterHistoryDriver;
struct VRAKCursorPerWorker;
struct VRAKExclusiveArea;
struct VRAKObjectPerWorker;
struct VRAKCursor;
struct VRAKTable;
struct VRAKWorker;
struct ORXNetioLocator; /* writer-side listeners */
struct ZEPH_WriterHistory_Sample;

/* ---- Write parameters ------------------------------------------------------ */

/* Opaque bytes stored with a sample and returned with its acknowledgement. */
struct PRESEventThread;
struct PRESParticipantServiceOperations;

struct PRESCookie {
    int32_t kind;
    int32_t length;
    void *pointer;
};

/* A sample identity: writer GUID and sequence number (unknown: high -1,
 * low 0xFFFFFFFF). */
struct PRESWriteIdentity {
    struct MIGRtpsGuid guid;
    struct VRAKSequenceNumber sn;
};

/* What the caller passes with every write, dispose and unregister; all
 * pointers may be null and all-zero GUIDs mean absent. */
struct PRESWriteParams {
    const struct ORXNtpTime *sourceTimestamp; /* null: the clock gives it */
    const struct PRESCookie *cookie;
    const struct PRESInstanceHandle *instanceHandle; /* null or nil: from the sample */
    int32_t priority;
    struct PRESWriteIdentity identity;
    struct PRESWriteIdentity relatedSampleIdentity;
    /* Sample flags handed to the writer-history driver (e.g.
     * PRES_WHD_TOPIC_QUERY_MORE_SAMPLES: more samples of the same
     * topic-query answer follow). */
    int32_t flag;
    struct MIGRtpsGuid sourceGuid;
    struct MIGRtpsGuid relatedSourceGuid;
    struct MIGRtpsGuid relatedReaderGuid;
    /* Null, or the 48 bytes (ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE) of a
     * sample that answers a topic query on behalf of sourceGuid: the first
     * 16 are the topic query's GUID (a MIGRtpsGuid in host order; the
     * history stores the sample in its historical-data session and sends
     * the GUID as the sample's topic-query inline QoS), the other 32 are
     * handed to the writer services with the sample, untouched. */
    const uint8_t *topicQueryInfo;
    /* Null, or the target locators of a write of an anonymous writer (a
     * list of COMMENDAnonWriterServiceTargetLocator, targetLocatorCount
     * long): the sample goes only to the writer's destinations equal to
     * one of them. Other writers ignore it. */
    const struct VRAKInlineList *targetLocators;
    int32_t targetLocatorCount;
};

/* A virtual-writer record of a write: GUID, then the sequence number. */
struct PRESVirtualWriter {
    struct MIGRtpsGuid guid;
    struct VRAKSequenceNumber sn;
};

/* ---- Writer loans ------------------------------------------------------------ */

/* The writer-loan operations of a type; each takes the type plug-in's
 * endpoint data first. The type plug-in record has no slots for them, so
 * the writer row carries this table (null: loans unsupported). */
typedef void *(*PRESPsWriterGetLoanFunction)(void *endpointData, const void *loanSettings);
typedef void (*PRESPsWriterReturnLoanFunction)(void *endpointData, void *sample);
/* forDiscard 0: the sample is about to be written; 1: about to be discarded.
 * 1 when the sample is a live loan of this writer. */
typedef int32_t (*PRESPsWriterValidateLoanFunction)(void *endpointData, const void *sample, int32_t forDiscard);
typedef void (*PRESPsWriterLoanWrittenFunction)(void *endpointData, void *sample);

struct PRESPsWriterLoanOperations {
    PRESPsWriterGetLoanFunction getLoan; /* non-null also marks a FlatData type */
    PRESPsWriterReturnLoanFunction returnLoan;
    PRESPsWriterValidateLoanFunction validateLoan;
    PRESPsWriterLoanWrittenFunction loanWritten;
};

/* Handed unread to the get-loan operation. */
struct PRESPsWriterLoanSettings {
    uint8_t entries[5][16];
    uint64_t value8;
    int32_t value4;
};

/* ---- Group presentation (PsServiceGroup.h) ---- */
/* A group's presentation policy: access scope (0 instance, 1 topic,
 * PRES_PS_ACCESS_SCOPE_GROUP and above), coherent and ordered access,
 * and a fourth word kept as given. */
struct PRESPsGroupPresentation {
    int32_t accessScope;
    int32_t coherentAccess;
    int32_t orderedAccess;
    int32_t fourth;
};
/* ---- end ---- */

/* ---- Entity records (the handles) ---------------------------------------------- */

/* A group handle starts with the operations of its service, so that the
 * participant's forwarders find the service from the group
 * (PRESParticipantServiceGroup). */
struct PRESPsWriterGroup {
    const struct PRESParticipantServiceOperations *serviceOperations;
    int32_t state;
    struct MIGRtpsGuid guid;
    struct VRAKWeakReference groupRef;
    struct PRESPsService *service;
    struct MIGRtpsGuid groupVirtualWriterGuid;
    struct VRAKSequenceNumber groupVirtualSn; /* the last group sequence number */
    struct VRAKSequenceNumber coherentSetSn;  /* unknown when no set is open */
    int32_t accessScope;
    /* The group's event generator and the listener of its writers' batch
     * flush events (PRESPsWriter_onFlushBatch); null: no flush timer. */
    struct ORXEventGenerator *eventGenerator;
    struct ORXEventListener *flushListener;
    /* ---- Set by group creation (PsServiceGroup.cpp) ---- */
    struct PRESParticipant *participant;
    struct PRESStatusCondition statusCondition; /* on the group's area */
    void *userObject;                           /* null: no user object */
    struct VRAKExclusiveArea *exclusiveArea;    /* the group's and its writers' */
    /* ---- end ---- */
    /* ---- Writer information of virtual heartbeats (PsWriterInfoList.h) ---- */
    /* Storage of the writer-information list a protocol writer asks for
     * (rebuilt by every request, under the writers' shared area); zero is
     * the empty list. */
    struct VRAKInlineList writerInfos;
    /* ---- end ---- */
};

struct PRESPsWriter {
    int32_t state; /* PRES_PS_ENTITY_STATE_* */
    struct MIGRtpsGuid guid;
    struct PRESParticipant *participant;
    struct PRESPsWriterGroup *group;
    struct PRESPsService *service;
    struct VRAKWeakReference writerRef; /* of the "pres psWriter" row */
    /* Status bits of the writer (PRES_PS_STATUS_*); its wait sets' view. */
    struct PRESStatusCondition statusCondition;
    /* ---- Set by endpoint creation (PsServiceLocalEndpoint.cpp) ---- */
    void *userObject;                  /* null: no user object */
    struct VRAKWeakReference topicRef; /* the local topic's record */
    /* ---- end ---- */
    /* The writer's crypto handle from the security plug-ins (null: its
     * traffic is not protected and it sends no crypto tokens). */
    void *cryptoHandle;
    /* What the last write's reopen of this row found
     * (VRAKTable_reopenKeptRecordRecordEA, WriterAccess::reopenInGroupArea):
     * revalidated by the writer table's epoch. Read and written only in the
     * writer's group area; zero (nothing kept) in a new row. */
    struct VRAKTableKeptRecord writeRow;
    /* The same for the reliable writer service's record of this writer,
     * which each reliable write reopens under the group area
     * (COMMENDSrWriterServiceWriteFurther::keptWriter). */
    struct VRAKTableKeptRecord reliableWriterRow;
    /* The same for the best-effort writer service's record of this writer
     * (COMMENDBeWriterServiceWriteFurther::keptWriter). */
    struct VRAKTableKeptRecord bestEffortWriterRow;
};

struct PRESPsReaderGroup;
struct PRESReaderQueueGroupSampleList;
struct PRESReaderQueueGroupSampleNode;

struct PRESPsReader {
    int32_t state;
    struct MIGRtpsGuid guid;
    struct PRESPsService *service;
    struct VRAKWeakReference readerRef; /* of the "pres psReader" row */
    /* Status bits of the reader (PRES_PS_STATUS_*); its wait sets' view. */
    struct PRESStatusCondition statusCondition;
    struct PRESPsReaderGroup *group;     /* the subscriber */
    int32_t dataAvailablePending;        /* 1 while data available reached no listener */
    int32_t endpointFlags;               /* PRES_PS_READER_FLAG_* */
    struct PRESParticipant *participant; /* null: no ignored endpoints are checked */
    /* ---- Set by endpoint creation (PsServiceLocalEndpoint.cpp) ---- */
    void *userObject;                  /* null: no user object */
    struct VRAKWeakReference topicRef; /* the local topic's record */
    /* ---- end ---- */
    /* The reader's crypto handle (null: none, as the writer's). */
    void *cryptoHandle;
};

/* endpointFlags: both bits set mark a reader whose rejected samples are
 * reported with handles of kind 2 (forced MD5), else kind 1. */
#define PRES_PS_READER_FLAG_MD5_KEY_HASH (0x80000000u | 0x20u)

/* The subscriber: its status condition carries the data-on-readers bit. */
struct PRESPsReaderGroup {
    const struct PRESParticipantServiceOperations *serviceOperations; /* as the writer group's */
    int32_t state;
    struct MIGRtpsGuid guid;
    struct PRESPsService *service;
    struct PRESStatusCondition statusCondition;
    int32_t dataOnReadersPending; /* 1 while data on readers reached no listener */
    /* The group's "pres psReaderGroup" row, its presentation (access scope,
     * 2 = GROUP, and ordered access) and the group-ordered sample list of
     * its readers (null: none). */
    struct VRAKWeakReference groupRef;
    int32_t accessScope;
    int32_t accessOrdered;
    struct PRESReaderQueueGroupSampleList *sampleList;
    /* Where an ordered listing began (under the group's area). */
    struct PRESReaderQueueGroupSampleNode *listingStart;
    /* ---- Set by group creation (PsServiceGroup.cpp) ---- */
    struct PRESParticipant *participant;
    void *userObject; /* null: no user object */
    /* ---- end ---- */
};

/* ---- Endpoint statuses --------------------------------------------------------------- */

/* A field ending in _change counts what happened since the status was last
 * consumed (a get with reset or a listener call). */
struct PRESSampleLostStatus {
    int32_t total_count;
    int32_t total_count_change;
    int32_t last_reason;
};

struct PRESSampleRejectedStatus {
    int32_t total_count;
    int32_t total_count_change;
    int32_t last_reason;
    struct PRESInstanceHandle last_instance_handle;
};

struct PRESRequestedDeadlineMissedStatus {
    int32_t total_count;
    int32_t total_count_change;
    struct PRESInstanceHandle last_instance_handle;
};

struct PRESQosPolicyCount {
    int32_t policy_id;
    int32_t count;
};

#define PRES_PS_QOS_POLICY_COUNT 9

/* The policy ids an incompatible-QoS status counts, in the status's order.
 * They are the DDS standard's QoS policy ids, so that the API library
 * hands them on unchanged; data representation is therefore 23. */
#define PRES_QOS_POLICY_ID_RELIABILITY 11
#define PRES_QOS_POLICY_ID_OWNERSHIP 6
#define PRES_QOS_POLICY_ID_PRESENTATION 3
#define PRES_QOS_POLICY_ID_LIVELINESS 8
#define PRES_QOS_POLICY_ID_DURABILITY 2
#define PRES_QOS_POLICY_ID_DEADLINE 4
#define PRES_QOS_POLICY_ID_LATENCY_BUDGET 5
#define PRES_QOS_POLICY_ID_DESTINATION_ORDER 12
#define PRES_QOS_POLICY_ID_DATA_REPRESENTATION 23
#define PRES_PS_QOS_POLICY_IDS_INITIALIZER                                                                             \
    {                                                                                                                  \
        PRES_QOS_POLICY_ID_RELIABILITY, PRES_QOS_POLICY_ID_OWNERSHIP, PRES_QOS_POLICY_ID_PRESENTATION,                 \
            PRES_QOS_POLICY_ID_LIVELINESS, PRES_QOS_POLICY_ID_DURABILITY, PRES_QOS_POLICY_ID_DEADLINE,                 \
            PRES_QOS_POLICY_ID_LATENCY_BUDGET, PRES_QOS_POLICY_ID_DESTINATION_ORDER,                                   \
            PRES_QOS_POLICY_ID_DATA_REPRESENTATION                                                                     \
    }

/* The policy ids are set at creation (PRES_PS_QOS_POLICY_IDS_INITIALIZER). */
struct PRESRequestedIncompatibleQosStatus {
    int32_t total_count;
    int32_t total_count_change;
    int32_t last_policy_id;
    struct PRESQosPolicyCount policies[PRES_PS_QOS_POLICY_COUNT];
};

struct PRESLivelinessChangedStatus {
    int32_t alive_count;
    int32_t not_alive_count;
    int32_t alive_count_change;
    int32_t not_alive_count_change;
    int32_t became_alive_count_change;
    int32_t became_not_alive_count_change;
    struct PRESInstanceHandle last_publication_handle;
};

struct PRESSubscriptionMatchStatus {
    int32_t total_count;
    int32_t total_count_change;
    int32_t current_count;
    int32_t current_count_peak;
    int32_t current_count_change;
    struct PRESInstanceHandle last_publication_handle;
};

/* Writer statuses; the records a reader status shares have its layout. */
struct PRESOfferedDeadlineMissedStatus {
    int32_t total_count;
    int32_t total_count_change;
    struct PRESInstanceHandle last_instance_handle;
};

struct PRESLivelinessLostStatus {
    int32_t total_count;
    int32_t total_count_change;
};

struct PRESOfferedIncompatibleQosStatus {
    int32_t total_count;
    int32_t total_count_change;
    int32_t last_policy_id;
    struct PRESQosPolicyCount policies[PRES_PS_QOS_POLICY_COUNT];
};

struct PRESPublicationMatchStatus {
    int32_t total_count;
    int32_t total_count_change;
    int32_t current_count;
    int32_t current_count_peak;
    int32_t current_count_change;
    struct PRESInstanceHandle last_subscription_handle;
};

/* One event count of the reliable queue status; kind fixed at creation:
 * 0 empty, 1 full, 2 low watermark, 3 high watermark. */
struct PRESReliableQueueEventCount {
    int32_t kind;
    int32_t total_count;
    int32_t total_count_change;
};

struct PRESReliableQueueStatus {
    int32_t last_event_kind; /* -1 none yet, else an event kind */
    struct PRESReliableQueueEventCount empty_reliable_writer_cache_count;
    struct PRESReliableQueueEventCount full_reliable_writer_cache_count;
    struct PRESReliableQueueEventCount low_watermark_reliable_writer_cache_count;
    struct PRESReliableQueueEventCount high_watermark_reliable_writer_cache_count;
    int32_t unacknowledged_sample_count;
    int32_t unacknowledged_sample_count_peak;
    int64_t replaced_unacknowledged_sample_count;
};

struct PRESServiceRequestAcceptedStatus {
    int32_t total_count;
    int32_t total_count_change;
    int32_t current_count;
    int32_t current_count_change;
    struct PRESInstanceHandle last_request_handle;
    int32_t service_id;
};

/* ---- "pres psWriter" rows ----------------------------------------------------------- */

/* Key: the group's object id first, so a group's writers are adjacent. */
struct PRESPsServiceWriterKey {
    uint32_t groupObjectId;
    uint32_t objectId;
};

/* flags carries the kind-mask bits the write paths test; endpoint is the
 * writer's read-only identity (PsEndpointRecords.h), whose kind mask
 * creation sets from the same property value. */
struct PRESPsServiceWriterRO {
    uint32_t flags; /* PRES_PS_WRITER_FLAG_* */
    struct MIGRtpsGuid guid;
    struct PRESPsServiceEndpointRO endpoint;
};

/* Two weak references per protocol-writer session. */
struct PRESPsServiceCommendWriterRef {
    struct VRAKWeakReference bestEffort;
    struct VRAKWeakReference reliable;
};

struct PRESPsWriterListener;
struct PRESPsWriterEnabledState;

/* What a writer hands its writer services with one history sample for one
 * hand-off only, on the writer's stack: the topic-query information of
 * the write that produced the sample (ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE
 * bytes) and explicit destinations (a list of ORXNetioLocatorInlineNode
 * nodes, list and nodes owned by the writer that lent the sample, for a
 * send to those locators only); either null: none. */
struct PRESPsWriterHandOff {
    const uint8_t *topicQueryInfo;
    struct VRAKInlineList *destinations;
};

struct PRESPsServiceWriterRW {
    struct ORXNtpTime lastWriteTime; /* last successful write, dispose or unregister */
    struct PRESPsWriter *entity;
    struct PRESTypePlugin *typePlugin;
    void *typePluginEndpointData;
    const struct PRESPsWriterLoanOperations *loanOperations; /* null: no loans */
    struct PRESWriterHistoryDriver *writerHistoryDriver;
    void *flowController; /* non-null: asynchronous publication */
    int32_t locatorFilterChannelCount;
    int32_t topicQueryDispatchEnabled;
    int32_t reliabilityKind;           /* PRES_PS_RELIABILITY_RELIABLE or best effort */
    struct ORXNtpTime maxBlockingTime; /* seconds beyond 0xFFFFFFFF: infinite */
    int32_t bestEffortServiceBypass;
    /* 1 once a best-effort reader was first linked to the writer, never
     * cleared: until then a reliable writer's writes skip the best-effort
     * service, which has no one to send to. */
    int32_t bestEffortReaderLinked;
    int32_t commendWriterRefCount;
    struct PRESPsServiceCommendWriterRef *commendWriterRefs; /* commendWriterRefCount entries */
    struct VRAKWeakReference anonymousWriterRef;
    /* Per produced sample of the last add (capacity: the driver's session
     * count): oldest sequence number its session holds, its session's
     * second value, the sample, its session index. */
    struct VRAKSequenceNumber *sessionArray1;
    struct VRAKSequenceNumber *lastSessionSn; /* by session index */
    struct VRAKSequenceNumber *sessionArray2;
    struct ZEPH_WriterHistory_Sample **writtenSamples;
    int32_t *writtenSampleSessions;
    struct VRAKSequenceNumber lastVirtualSn;
    int32_t groupSequenceExempt;
    int32_t strictSendWindow;
    struct PRESPsWriterLoanSettings loanSettings;
    int32_t autoregisterInstances;
    int32_t accessScope;
    struct ORXNtpTime latencyBudget;
    struct ORXNtpTime lifespanDuration;
    int32_t lifespanUseSourceTimestamp;
    struct PRESSequenceProperty *properties; /* the writer's property list, or null */
    int32_t autodisposeUnregisteredInstances;
    struct COMMENDFilterStatus filterStatus;
    int32_t remoteReaderFilterCount;
    int32_t disablePositiveAcksSpinWait;
    int32_t unackedSampleCount;
    struct ORXNtpTime keepDurationSlot;
    int32_t keepDurationSpinThreshold; /* -1: none */
    int32_t disablePositiveAcks;
    int32_t filterOnSerializedOverride;
    int32_t keyOnlyFilterOptimization;
    int32_t filterOptimization;
    /* The matches whose filters the writer evaluates itself while an
     * optimization is on (PsMatchFilterPolicy.h); changed under the
     * writer's area. */
    struct VRAKInlineList filterOptimizationList;
    int32_t filterEpoch;
    int32_t autoThrottleEnabled;
    int8_t sampleManagement; /* PRES_PS_SAMPLE_MANAGEMENT_* */
    /* Batching: the batch policy's max_flush_delay (infinite: no flush
     * timer) and whether the writer batches. */
    struct ORXNtpTime maxFlushDelay;
    int32_t batchEnabled;
    int32_t inCoherentSet;  /* 1 between the group's begin and end of coherent changes */
    int32_t livelinessKind; /* PRES_PS_LIVELINESS_* (PsWriterLiveliness.h) */
    /* PRESPsWriterWaitForNode of the threads waiting in PRESPsWriter_waitFor
     * (PsWriterWait.h), oldest first. */
    struct VRAKInlineList waitForList;
    struct MIGRtpsGuid relatedReaderGuid; /* all zero: none (PsEndpointQuery.h) */
    /* Statuses (PsWriterStatus.h). */
    struct PRESOfferedDeadlineMissedStatus offeredDeadlineMissedStatus;
    struct PRESOfferedIncompatibleQosStatus offeredIncompatibleQosStatus;
    struct PRESLivelinessLostStatus livelinessLostStatus;
    struct PRESLivelinessChangedStatus livelinessChangedStatus;
    struct PRESPublicationMatchStatus publicationMatchStatus;
    struct PRESReliableQueueStatus reliableQueueStatus;
    struct PRESServiceRequestAcceptedStatus serviceRequestAcceptedStatus;
    /* Continuous topic queries the writer answers (with topic-query
     * dispatch): every handed-off write posts their publication event. */
    int32_t continuousTopicQueryCount;
    /* The listener chain of the writer's statuses (PsEndpointListener.h):
     * the writer's own listener and mask, then the publisher's. */
    struct PRESPsWriterListener *writerListener;
    int32_t writerListenerMask;
    struct PRESPsWriterListener *groupListener;
    int32_t groupListenerMask;
    /* Announcement resends (PsWriterResend.h): the window of the last
     * request and the resends still to do of the unicast/general event. */
    struct ORXNtpTime resendMinDelay;
    struct ORXNtpTime resendMaxDelay;
    int32_t announcementResendCount;
    /* The auto throttle (PsWriterThrottle.h): the reliable writer's current
     * send window (0 or less: none), the settings from the writer's
     * properties, and the spin state. spinTime (µs) is read atomically. */
    int32_t sendWindowSize;
    int32_t spinUpdateSampleCount;
    int32_t spinLowThreshold;  /* percent of the send window */
    int32_t spinHighThreshold; /* percent of the send window */
    int64_t spinIncrement;     /* µs */
    int64_t spinDecrement;     /* µs */
    int64_t spinTime;          /* µs */
    int64_t lastSpinInterval;  /* µs */
    struct ORXNtpTime lastSpinCheckTime;
    int32_t slowThroughputDetection;
    int64_t slowThroughputDelta; /* µs */
    int64_t maxSpinTime;         /* µs */
    int64_t spinFactorDecrement; /* percent */
    uint32_t throttleCheckCount;
    /* ---- Topic-query resources and filter limit (PsEndpointRecordOps.h) ---- */
    struct VRAKFastBufferPool *activeTopicQueryPool; /* null: topic-query dispatch off */
    struct VRAKInlineList activeTopicQueryList;
    int32_t activeTopicQueryCount;
    struct VRAKFastBufferPool *matchedTopicQueryGuidPool; /* null: topic-query dispatch off */
    struct VRAKSkiplistDescription matchedTopicQueryDescription;
    struct VRAKSkiplist matchedTopicQueryList; /* of MIGRtpsGuid, in matchedTopicQueryGuidPool */
    struct VRAKFastBufferPool *serviceRequestAcceptedStatusPool;
    int32_t effectiveMaxRemoteReaderFilters; /* -1: unlimited */
    /* ---- end ---- */
    /* ---- Set by enabling (PsWriterEnable.h); null: never enabled ---- */
    struct PRESPsWriterEnabledState *enabledWriter;
    /* ---- end ---- */
    /* ---- Reliable-queue watermarks (PsWriterReliableQueue.h) ---- */
    /* PRES_PS_WRITER_WATERMARK_LOW/HIGH: where the largest session count
     * last crossed a watermark (0 before any crossing); fastHeartbeat 1
     * while the reliable protocol writer runs at its fast period. Both are
     * changed inside the writer row's area only. */
    int32_t watermarkState;
    int32_t fastHeartbeat;
    /* Batching: 1 when the last batch flush found the history full, and
     * the same of the flush before it; the batch flush sets both around
     * its reliable-queue check (a batching writer's queue becomes full
     * when the last flush found it full and the one before did not). */
    int32_t batchFlushFull;
    int32_t previousBatchFlushFull;
    /* 1 while some remote reader of the writer sends no positive
     * acknowledgements (the reliable writer reports it). */
    int32_t keepDurationMode;
    /* ---- end ---- */
    /* ---- Filter indices of matched readers (PsServiceLink.h) ---- */
    /* The indices the filter status holds for remote readers' filters:
     * linking allocates below it and, for an unlimited writer, grows it. */
    int32_t filterIndexCapacity;
    /* ---- end ---- */
    /* ---- Writer filter settings (PsWriterFilterSettings.h) ---- */
    /* Set by enabling when the writer does not evaluate its remote readers'
     * filters itself (0 also for a writer never enabled). */
    int32_t writerSideFilteringOff;
    /* ---- end ---- */
    /* What the writer took from its property (PsEndpointPropertyCopy.h);
     * owns its durability file names and encapsulation array. */
    struct PRESPsServiceWriterPropertyRW settings;
    /* ---- Set by endpoint creation (PsServiceLocalEndpoint.cpp) ---- */
    struct PRESPsWriter handle; /* entity points here */
    /* ---- end ---- */
    /* ---- Deadline and liveliness (PsServiceDeadline.h, PsServiceLiveliness.h) ---- */
    /* Grows with every deadline update: a deadline event carrying an older
     * value is stale and drops itself. */
    int32_t deadlineEpoch;
    /* Since when the writer's manual liveliness is judged: its last loss,
     * or the first check after it asserted again. */
    struct ORXNtpTime livelinessReferenceTime;
    /* ---- end ---- */
    /* ---- Self-assertion (PsLocalSelfAssertion.h) ---- */
    /* From the property at creation: enabling asserts the writer as a
     * remote writer of its own service, destroying removes that row. */
    int32_t assertAsRemoteEndpoint;
    /* ---- end ---- */
    /* ---- Link re-evaluation (PsLinkModify.h) ---- */
    /* Set by a change of the deadline period; the next re-evaluation of
     * the writer's matches hands the new period on and clears it. */
    int32_t deadlineChanged;
    /* ---- end ---- */
    /* ---- Targeted hand-off (PsWriter.cpp) ---- */
    /* The target locators of the write being handed off (PRESWriteParams),
     * set and cleared by that write under the row's area; null otherwise. */
    const struct VRAKInlineList *handOffTargetLocators;
    int32_t handOffTargetLocatorCount;
    /* What goes to the writer services with one sample of a hand-off and
     * with that hand-off only (a PRESPsWriterHandOff on the stack of the
     * call that hands the sample off): set right before and cleared right
     * after, under the row's area, so that the stored sample (repairs,
     * late joiners) carries none; null otherwise. */
    const struct ZEPH_WriterHistory_Sample *handOffSample;
    const struct PRESPsWriterHandOff *handOff;
    /* ---- end ---- */
};

/* ---- "pres psWriterGroup" rows -------------------------------------------------------- */

/* ---- Group property members (PsGroupPropertyCopy.h) ---- */
#define PRES_PS_PUBLISHER_SETTINGS_SIZE 472
/* ---- end ---- */

/* Key: the group's object id. The area of a group's row ranks below the
 * areas of its writers' rows: the group operations hold it while they
 * enter each writer's area in turn. */
struct PRESPsServiceWriterGroupRW {
    struct PRESPsWriterGroup *entity;
    int32_t groupSettingB;   /* not 0: the group is kept by destroyAllEntities */
    int32_t endpointCount;   /* writers created in the group */
    int32_t coherentAccess;  /* the presentation policy's coherent access */
    int32_t coherentNesting; /* begin minus end of coherent changes */
    int32_t suspensionCount; /* suspend minus resume of publications */
    /* ---- Set by group creation (PsServiceGroup.cpp) ---- */
    int32_t groupSettingA; /* not 0: enabling the group enables its writers */
    struct PRESPsGroupPresentation presentation;
    struct PRESPsWriterListener *groupListener;
    int32_t groupListenerMask;
    uint8_t digest[16];              /* MD5 of the group's GUID and two creation times */
    struct PRESPsWriterGroup handle; /* entity points here */
    /* ---- end ---- */
    /* ---- Group event threads (made by writer enabling, released by group
     * destruction; heap records, "struct PRESEventThread") ---- */
    struct PRESEventThread *batchEventThread;      /* null: none */
    struct PRESEventThread *topicQueryEventThread; /* null: none */
    /* ---- Taken from the group property (PsGroupPropertyCopy.h) ---- */
    struct PRESSequenceOctet groupDataQosPolicy;                /* storage given by creation */
    uint8_t publisherSettings[PRES_PS_PUBLISHER_SETTINGS_SIZE]; /* copied whole */
    struct PRESEntityNameQosPolicy publisherName;               /* storage given by creation */
    struct VRAKWeakReference partition;                         /* the group's partition in the QoS table */
    /* Writers of the group for which PRESPsServiceWriterRW_isReadProtectedDurable holds. */
    int32_t readProtectedNonVolatileWriterCount;
    /* ---- end ---- */
};

/* ---- "pres psReaderGroup" rows -------------------------------------------------------- */

/* Key: the group's object id. Starts as the writer groups' record does:
 * the handle, then groupSettingB. */
struct PRESPsServiceReaderGroupRW {
    struct PRESPsReaderGroup *group;
    int32_t groupSettingB; /* not 0: the group is kept by destroyAllEntities */
    int32_t endpointCount; /* readers created in the group */
    /* The subscriber's listener (a PRESPsReaderListener) and its mask. */
    struct PRESPsReaderListener *groupListener;
    int32_t groupListenerMask;
    /* ---- Set by group creation (PsServiceGroup.cpp) ---- */
    int32_t groupSettingA; /* not 0: enabling the group enables its readers */
    struct PRESPsGroupPresentation presentation;
    /* The ODBC connections its durable readers share (owned): made with
     * the first reader that names a data source, under the subscriber's
     * area; null until then (most subscribers have none). */
    struct PRESOdbcDatabaseConnectionGroup *odbcConnectionGroup;
    /* GROUP access scope and above: the per-worker group sample iterator
     * kind (owned) and the group-ordered sample list (handle.sampleList
     * points here); null kind otherwise. */
    struct VRAKObjectPerWorker *sampleIteratorKind;
    struct PRESReaderQueueGroupSampleList sampleList;
    struct PRESPsReaderGroup handle; /* group points here */
    /* ---- end ---- */
    /* ---- Taken from the group property (PsGroupPropertyCopy.h) ---- */
    struct PRESSequenceOctet groupDataQosPolicy;   /* storage given by creation */
    struct PRESEntityNameQosPolicy subscriberName; /* storage given by creation */
    struct VRAKWeakReference partition;            /* the group's partition in the QoS table */
    /* ---- end ---- */
    /* ---- Remote writer removal (PsMatchRemoval.h) ---- */
    /* Above TOPIC access scope: the remote writers whose samples the
     * group orders (null: none kept); a removed remote writer of GROUP
     * scope leaves it, session by session. */
    struct PRESReaderQueueVirtualWriterList *virtualWriterList;
    /* ---- end ---- */
};

/* ---- "pres psReader" rows ---------------------------------------------------------- */

/* ---- Listeners ------------------------------------------------------------------------- */

struct PRESPsReaderListener;

/* A reader status slot: (listener, reader, copy of the status, worker). */
#define PRES_PS_READER_STATUS_SLOT(NAME, STATUS)                                                                       \
    void (*NAME)(struct PRESPsReaderListener * listener, struct PRESPsReader * reader, const struct STATUS *status,    \
                 struct VRAKWorker *worker)

/* The operations of a reader's listener, and of a subscriber's (the same
 * layout); the API library owns the record. */
struct PRESPsReaderListener {
    PRES_PS_READER_STATUS_SLOT(onRequestedDeadlineMissed, PRESRequestedDeadlineMissedStatus);
    PRES_PS_READER_STATUS_SLOT(onRequestedIncompatibleQos, PRESRequestedIncompatibleQosStatus);
    PRES_PS_READER_STATUS_SLOT(onSampleRejected, PRESSampleRejectedStatus);
    PRES_PS_READER_STATUS_SLOT(onLivelinessChanged, PRESLivelinessChangedStatus);
    PRES_PS_READER_STATUS_SLOT(onSampleLost, PRESSampleLostStatus);
    PRES_PS_READER_STATUS_SLOT(onSubscriptionMatch, PRESSubscriptionMatchStatus);
    void (*onDataAvailable)(struct PRESPsReaderListener *listener, struct PRESPsReader *reader,
                            struct VRAKWorker *worker);
    /* Called by the service's event handling with the same chain. */
    void (*onReaderStatus7)(struct PRESPsReaderListener *listener, struct PRESPsReader *reader, const void *status,
                            struct VRAKWorker *worker);
    /* Subscriber and service listeners only. */
    void (*onDataOnReaders)(struct PRESPsReaderListener *listener, struct PRESPsReaderGroup *subscriber,
                            struct VRAKWorker *worker);
};

/* ---- Writer-side listeners (PsWriterSerialization.h) ---- */
/* The cookie a sample was written with, as the writer's listener gets it
 * (maximum equals length). */
struct PRESPsWriterSampleCookie {
    int32_t length;
    int32_t maximum;
    uint8_t *pointer;
};
/* ---- end ---- */

/* ---- Writer-history listener (PsWriterHistoryListener.h) ---- */
/* A remote reader's application acknowledgement of one sample: the
 * reader's instance handle (GUID words in network order), the sample's
 * identity (writer GUID as the history gives it, sequence number), the
 * sample's cookie (length 0 and null without one), whether the reader sent
 * a response, and the response's bytes. */
struct PRESPsWriterApplicationAck {
    struct PRESInstanceHandle subscriptionHandle;
    struct MIGRtpsGuid writerGuid;
    struct VRAKSequenceNumber sn;
    struct PRESPsWriterSampleCookie cookie;
    int32_t validResponse;
    struct PRESPsWriterSampleCookie responseData;
};
/* ---- end ---- */

/* The operations of a writer's listener, and of a publisher's; each
 * status slot takes (listener, writer, copy of the status, worker). The
 * status records are the writer endpoint's. The slots after the reliable
 * queue are called by the writer history and the protocol writers' listeners;
 * the destination-unreachable slot gets (listener, writer, the remote
 * reader's instance handle, the locator, worker). */
struct PRESPsWriterListener {
    void (*onOfferedDeadlineMissed)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                                    const void *status, struct VRAKWorker *worker);
    void (*onOfferedIncompatibleQos)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                                     const void *status, struct VRAKWorker *worker);
    void (*onLivelinessLost)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer, const void *status,
                             struct VRAKWorker *worker);
    void (*onLivelinessChanged)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer, const void *status,
                                struct VRAKWorker *worker);
    void (*onPublicationMatch)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer, const void *status,
                               struct VRAKWorker *worker);
    void (*onPublicationReliableQueue)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                                       const void *status, struct VRAKWorker *worker);
    /* ---- Writer-side listeners (PsWriterDestinations.h, PsWriterSerialization.h) ---- */
    /* The application's sample of a sample written with a cookie only, or
     * null; given back through onSampleReturn. */
    void *(*onSampleRequest)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                             const struct PRESPsWriterSampleCookie *cookie, struct VRAKWorker *worker);
    void (*onSampleReturn)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer, void *sample,
                           const struct PRESPsWriterSampleCookie *cookie, struct VRAKWorker *worker);
    void (*onSampleRemoved)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                            const struct PRESPsWriterSampleCookie *cookie, struct VRAKWorker *worker);
    void (*onDestinationUnreachable)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                                     const struct PRESInstanceHandle *remoteReader,
                                     const struct ORXNetioLocator *locator, struct VRAKWorker *worker);
    /* ---- end ---- */
    /* ---- Writer-history listener (PsWriterHistoryListener.h) ---- */
    /* An instance was replaced to make room: its handle (valid flag 2 for
     * a writer whose keys are protected, else 1). */
    void (*onInstanceReplaced)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                               const struct PRESInstanceHandle *instance, struct VRAKWorker *worker);
    /* A remote reader acknowledged a sample by application. */
    void (*onApplicationAcknowledgement)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                                         const struct PRESPsWriterApplicationAck *ack, struct VRAKWorker *worker);
    /* ---- end ---- */
    void (*onServiceRequestAccepted)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer,
                                     const void *status, struct VRAKWorker *worker);
    /* ---- Writer-history listener (PsWriterHistoryListener.h) ---- */
    /* The writer history's own notification: its two values, unchanged. */
    void (*onHistoryNotification)(struct PRESPsWriterListener *listener, struct PRESPsWriter *writer, void *first,
                                  void *second);
    /* ---- end ---- */
};

/* The service's listener: the reader part, then the writer part (passed
 * as the listener of writer statuses). */
struct PRESPsServiceListener {
    struct PRESPsReaderListener readerPart;
    struct PRESPsWriterListener writerPart;
};

/* A topic query of a reader: created by the service core, appended to the
 * reader's topicQueryList; once enabled exactly one of its queues is set
 * (the kind of the reader's own queue). */
struct PRESTopicQuery {
    struct VRAKInlineListNode node; /* in topicQueryList; first member */
    struct MIGRtpsGuid guid;
    struct PRESPsReaderQueue *readerQueue;
    struct PRESCstReaderCollator *collator;
    /* ---- Topic-query records (PsTopicQuery.h) ---- */
    void *userObject;                         /* the API library's, 0 at creation */
    struct PRESTopicQuerySelection selection; /* owned */
    struct PRESPsReader *reader;              /* the owning reader's handle */
    int32_t enabled;                          /* 1 once enabled */
    /* ---- end ---- */
};

/* A topic query's queue as the reader's topicQueryQueueList keeps it: it
 * stays listed, with topicQueryDeleted set, after its topic query was
 * deleted while samples of the queue were on loan; the finish that gives
 * back the last loan deletes the queue and frees this record (allocated
 * with ORXOsapiHeap_allocateStructure). */
struct PRESPsReaderTopicQueryQueue {
    struct VRAKInlineListNode node; /* in topicQueryQueueList; first member */
    void *queue;                    /* the PRESPsReaderQueue or PRESCstReaderCollator */
    struct MIGRtpsGuid topicQueryGuid;
    int32_t topicQueryDeleted;
};

#define PRES_PS_READER_QUERY_FILTER_COUNT 32

/* The read-write area of a reader row. */
struct PRESPsServiceReaderRW {
    void *readerListener;
    struct PRESPsReader *entity;
    struct PRESTypePlugin *typePlugin;
    void *typePluginEndpointData;
    /* Exactly one queue: readerQueue for the kinds without key, collator
     * otherwise (PRESPsReader_isUnkeyedKind). */
    struct PRESPsReaderQueue *readerQueue;
    struct PRESCstReaderCollator *collator;
    int32_t maxSamplesPerRead;
    /* A pair of pointer arrays of the own queue's pool, given back by the
     * last finished read and kept for the next read of this reader, which
     * then takes none from the pool (PsReader_impl.h: takeSpareArrays);
     * both null or both set, under the reader's area; they go back to the
     * pool before the queue is deleted. */
    void **spareDataArray;
    void **spareInfoArray;
    /* The states the reader's queues reported last (only current is
     * used): the read-condition state and each query-filter slot's. */
    struct PRESPsReadConditionState readConditionState;
    struct PRESPsReadConditionState queryFilterStates[PRES_PS_READER_QUERY_FILTER_COUNT];
    /* The read, query and index conditions with their lists and trigger
     * states, made when the reader is enabled (PsReaderConditions.h);
     * null before. */
    struct PRESPsReaderConditions *conditions;
    struct VRAKInlineList topicQueryList;      /* PRESTopicQuery, oldest first */
    struct VRAKInlineList topicQueryQueueList; /* PRESPsReaderTopicQueryQueue */
    /* Statuses. */
    struct PRESSampleLostStatus sampleLostStatus;
    struct PRESSampleRejectedStatus sampleRejectedStatus;
    struct PRESRequestedIncompatibleQosStatus requestedIncompatibleQosStatus;
    struct PRESRequestedDeadlineMissedStatus requestedDeadlineMissedStatus;
    struct PRESLivelinessChangedStatus livelinessChangedStatus;
    struct PRESSubscriptionMatchStatus subscriptionMatchStatus;
    /* Listeners: the reader's own (readerListener above, a
     * PRESPsReaderListener) with the bits it takes, the bits it only peeks
     * at (subscription matched), and the subscriber's. */
    int32_t readerListenerMask;
    int32_t readerListenerPeekMask;
    struct PRESPsReaderListener *groupListener;
    int32_t groupListenerMask;
    int32_t dataOnReadersSuppressed;
    /* The protocol readers: the reliable one (reliabilityKind
     * PRES_PS_RELIABILITY_RELIABLE) or the best-effort one; a reliable
     * reader that delegates reliability with a TRANSIENT (2) or PERSISTENT
     * (3) durability has a best-effort companion unless it is disabled. */
    int32_t reliabilityKind;
    struct VRAKWeakReference reliableReaderRef;
    struct VRAKWeakReference bestEffortReaderRef;
    int32_t delegateReliability;
    int32_t durabilityKind;
    int32_t companionReaderDisabled;
    /* PRES_ACK_KIND_*: the reader acknowledges samples explicitly only
     * above PRES_ACK_KIND_APPLICATION_AUTO. */
    int32_t acknowledgmentKind;
    struct MIGRtpsGuid relatedWriterGuid; /* all zero: none (PsEndpointQuery.h) */
    /* The historical-data wait (PRESPsReader_waitForHistoricalData):
     * trackHistoricalData non-zero counts the matched remote writers with
     * historical data; historicalDataSemaphore is the semaphore of the one
     * thread waiting (null: nobody waits); pendingHistoricalWriterCount the
     * matched writers whose historical data the reader has not committed
     * yet. The service's sample listeners lower the count and give the
     * semaphore when it reaches 0. */
    int32_t trackHistoricalData;
    struct ORXOsapiSemaphore *historicalDataSemaphore;
    int32_t pendingHistoricalWriterCount;
    /* An anonymous reader's instances unchanged for longer than this, with
     * neither writer nor sample, are purged (PsReaderAnonymousPurge.h). */
    struct ORXNtpTime anonInstancePurgeDelay;
    /* What the reader took from its property (PsEndpointPropertyCopy.h);
     * owns its durability file names. */
    struct PRESPsServiceReaderPropertyRW settings;
    /* ---- Set by endpoint creation (PsServiceLocalEndpoint.cpp) ---- */
    struct PRESPsReader handle; /* entity points here */
    /* ---- end ---- */
    /* ---- Deadline (PsServiceDeadline.h) ---- */
    int32_t deadlineEpoch; /* as the writer's */
    /* ---- end ---- */
    /* ---- Reader activity listener (PsReaderActivityListener.cpp) ---- */
    /* The delay range of a response to a writer's state request (the
     * heartbeat response delays, set when the reader is enabled); both
     * zero: respond at once. */
    struct ORXNtpTime minResponseDelay;
    struct ORXNtpTime maxResponseDelay;
    /* ---- end ---- */
    /* ---- Set by reader enabling (PsReaderEnable.cpp, PsReaderQueueCreate.cpp) ---- */
    int32_t serializedSampleMaxSize;           /* bytes, a multiple of 4; 0 before enabling */
    int32_t unprotectedChannelMaxSampleLength; /* bytes */
    int32_t takeSnapshot;
    int32_t ackReceivedSamplesOnMatch;
    int32_t typePluginAttached; /* the plug-in's onEndpointAttached made typePluginEndpointData */
    /* The anonymous protocol reader (manager null: none). */
    struct VRAKWeakReference anonymousReaderRef;
    /* The parameter of the service's queue listener given to the reader's
     * queue or collator; lives as long as the row. */
    struct PRESReaderQueueListenerContext queueListenerContext;
    /* ---- end ---- */
    /* ---- Content filter of a content-filtered topic (PsContentFilterChange.h) ---- */
    /* The policy last notified (a copy; its compiled data stays the
     * participant's); hasContentFilterPolicy 0: none yet. */
    struct PRESContentFilteredTopicPolicy contentFilterPolicy;
    int32_t hasContentFilterPolicy;
    /* ---- end ---- */
    /* ---- Content filter in the queue or collator (PsReaderContentFilter.h) ---- */
    struct PRESPsReaderContentFilterAdapter contentFilterAdapter;
    /* ---- end ---- */
    /* ---- Self-assertion (PsLocalSelfAssertion.h) ---- */
    int32_t assertAsRemoteEndpoint; /* as the writer's */
    /* ---- end ---- */
    /* ---- Link re-evaluation (PsLinkModify.h) ---- */
    int32_t deadlineChanged; /* as the writer's */
    /* ---- end ---- */
    /* ---- Flat sample pool (PsReaderSamplePool.h) ---- */
    /* The reader's own sample data pool (flat-data and dynamic types),
     * made at enabling, deleted with the reader; null: none. */
    struct VRAKFastBufferPool *sampleDataPool;
    /* 1: the reader reassembles no fragmented samples (pool sized without them). */
    int32_t disableFragmentationSupport;
    /* ---- end ---- */
    /* Instance-state responses received and not applied yet, oldest first
     * (PRESIstResponseNode, PsInstanceStateRequest.h); zero-filled: empty.
     * Changed only in the row's area. */
    struct VRAKInlineList instanceStateResponses;
};

/* ---- Remote readers and match records -------------------------------------------------- */

/* Key of "pres writer matching remote reader" and "pres reader matching
 * remote writer" rows. */
struct PRESPsServiceMatchingKey {
    struct MIGRtpsGuid remoteGuid;
    uint32_t localObjectId;
};

struct PRESPsServiceMatchingRO {
    struct VRAKWeakReference localEndpointRef;
    struct VRAKWeakReference remoteEndpointRef;
    int32_t remoteSessionId; /* reader side: non-zero for a session writer */
    int32_t excludedFromHistoricalWait;
    /* Reader side: 1 for the remote writer's topic-query session, whose
     * samples go to the reader's topic-query queues only. */
    int32_t topicQuerySession;
};

/* A compiled writer-side filter of one matched reader: 1 when the sample
 * passes. The filter sees the application sample, or the stored sample's
 * serialized form (a stream positioned after the encapsulation header, in
 * the header's byte order), and the sample's identities (info, every GUID
 * in network order). */
typedef int32_t (*PRESPsServiceFilterEvaluateFunction)(void *filterData, const void *sample,
                                                       const struct PRESFilterSampleInfo *info);
typedef int32_t (*PRESPsServiceFilterEvaluateSerializedFunction)(void *filterData, struct ORXCdrStream *stream,
                                                                 const struct PRESFilterSampleInfo *info);

/* ---- Remote-writer queues of a reader match (PsMatchWriterQueues.h) ---- */
/* Queues one reader match may hold: the reader's own queue and one per
 * topic query of the reader that the remote writer's topic-query session
 * serves. Queues beyond this bound are refused like a resource limit. */
#define PRES_PS_MATCH_WRITER_QUEUE_MAX 16
/* The queue entries made for the match, oldest first (PRESPsReaderQueue
 * or PRESCstReaderCollator remote-writer queues, by the reader's kind),
 * and the first entry in the reader's own queue or collator. */
struct PRESPsMatchWriterQueues {
    int32_t count;
    void *entries[PRES_PS_MATCH_WRITER_QUEUE_MAX];
    struct PRESPsReaderQueueRemoteWriterQueue *readerQueueEntry;
    struct PRESCstReaderCollatorRemoteWriterQueue *collatorEntry;
};
/* ---- end ---- */

struct PRESPsServiceMatchingRW {
    int32_t _state; /* PRES_PS_MATCH_STATE_* */
    int32_t _isCompatible;
    int32_t relatedEndpointLink[2];      /* both -1: not linked */
    struct MIGRtpsGuid remoteWriterGuid; /* reader side */
    int32_t remoteWriterLinked;          /* reader side */
    struct VRAKSequenceNumber historicalLastSn;
    int32_t historicalWaitExcluded;
    int32_t historicalWaitCounted;
    struct VRAKSequenceNumber firstUncommittedSn;
    /* Writer side: the matched reader's writer-side filter. */
    int32_t filterIndex; /* PRES_PS_FILTER_INDEX_NONE: unfiltered */
    void *filterData;
    PRESPsServiceFilterEvaluateFunction filterEvaluate;
    int32_t useApplicationAcknowledgement;
    /* The filter's evaluation on serialized data (null: none), used when
     * the writer filters the stored sample in serialized form and
     * filterAcceptsSerialized is set. */
    PRESPsServiceFilterEvaluateSerializedFunction filterEvaluateSerialized;
    int32_t filterAcceptsSerialized;
    /* ---- Link state: set by linking (PsServiceLink.h), undone by removal
     * (PsMatchRemoval.h) ---- */
    /* Where the remote endpoint is asserted: PRES_PS_MATCH_SERVICE_* bits;
     * the only record the removal has of which protocol service to undo. */
    int32_t serviceMask;
    /* Writer side: sessions 0 to sessionStateCount - 1 whose bit in
     * linkedSessionMask is clear are not linked (no protocol removal);
     * sessions at or above the count, or above 31, count as linked. */
    int32_t sessionStateCount;
    uint32_t linkedSessionMask;
    /* The match counts in the local endpoint's matched status (writer side:
     * every linked match; reader side: one session match per remote
     * writer). */
    int32_t statusRepresentative;
    int32_t typeMatchState; /* PRES_PS_TYPE_* of the pair */
    /* Writer side: the remote reader is registered in the writer history
     * under this GUID with this acknowledgment mode (all zero: not); the
     * removal takes it out under the same GUID. */
    struct MIGRtpsGuid historyVirtualGuid;
    int32_t historyAcknowledgmentMode;
    /* The match of the related endpoint (unset: manager null); the
     * related-unlink state: PRES_PS_RELATED_UNLINK_*. */
    struct VRAKWeakReference relatedMatchRef;
    int32_t relatedUnlinkState;
    /* Sequence number of the last sample sent to the remote reader
     * (PRESService_setRemoteReaderSentSn); zero until set. */
    struct VRAKSequenceNumber sentSn;
    /* ---- Acknowledgements of a pending-for-removal reader (PsWriterRemoteReaderAck.h) ---- */
    /* The lowest first-unacknowledged sequence number the remote reader
     * reported while sentSn was not yet acknowledged; zero until one. */
    struct VRAKSequenceNumber lowestReportedUnackedSn;
    /* ---- end ---- */
    /* ---- Compatibility state of the match (PsMatchCompatibility.h) ---- */
    /* Writer channels the reader's content filter accepts (PsFilterMatch.h). */
    struct PRESPsMatchFilterResults filterResults;
    /* Incompatible QoS was reported while the types were still to be
     * resolved: not reported again once they are (PsLinkModify.h). */
    int32_t typesUndeterminedAndIncompatible;
    /* Set while the related pair keeps this match back (relatedMatchRef
     * above names it). */
    int32_t relatedMatch;
    /* Security: the match's interceptor handle state (null: none; a
     * buffer of the participant's interceptorStatePool, or of its writer's
     * own pool for a writer of several sessions; layout in
     * pres/participant/MatchedEndpointSecurity.h) and its key material
     * bookkeeping (PsAssertMatchSecurity.h). */
    struct PRESInterceptorHandleState *securityMatchState;
    int32_t _pendingSentKeyMaterialInfo;
    int32_t _requiresRemoteKeyMaterial;
    int32_t _receivedKeyMaterial;
    /* The remote endpoint protects its payload (valid mask with payload
     * protection, set with the match security): only then do received
     * samples go through the crypto plug-in's payload decode. A remote that
     * protects its submessages only sends plain payloads inside them. */
    int32_t remotePayloadProtected;
    /* The participant generic message the match holds for sending its
     * local crypto tokens (a security channel sample; null: none, the
     * local endpoint has no crypto handle). PsMatchTokens.h. */
    void *cryptoTokenMessage;
    /* ---- end ---- */
    /* ---- Reader side: remote-writer queues (PsMatchWriterQueues.h) ---- */
    struct PRESPsMatchWriterQueues writerQueues;
    /* ---- end ---- */
    /* ---- Writer side: the first-sample position (PsLinkModify.h) ---- */
    /* Where the remote reader's data begins: 0 and (-1, 0) for a new
     * match, reset so when a changed local writer links it again. */
    int64_t firstSamplePosition;
    struct VRAKSequenceNumber firstSampleSn;
    /* ---- end ---- */
    /* ---- Reader side: the remote writer row as new data takes it (PsReaderSampleListener.cpp) ---- */
    /* Copied from the writer's row, in its area, when the service's
     * remoteWriterRowChanges was rowChanges; used instead of the row only
     * while that count stands and valid is 1 (a valid row whose writer's
     * lease is infinite, so a sample's activity stamp decides nothing, and
     * whose ownership is shared, so its strength and the sessions' highest
     * received numbers, which date a strength change, decide nothing). */
    struct {
        uint32_t rowChanges;
        int32_t valid;
        int32_t strength;
        int32_t sessionCount;
    } writerRow;
    /* ---- end ---- */
    /* ---- Reader side: the local reader's row as new data reopens it (PsReaderMatchProgress.cpp) ---- */
    /* What the last reopen of the reader's row for this match's new data
     * found (VRAKTable_reopenKeptRecordRecordEA): revalidated by the reader
     * table's epoch, resolved again after a removal. Read and written only
     * in the reader's area, which the protocol reader's calls hold; zero
     * (nothing kept) in a new match. */
    struct VRAKTableKeptRecord readerRow;
    /* ---- end ---- */
};

/* ---- "pres filtered writer remote reader" rows (PsFilteredWriterRecords.h) ---- */
/* Key: the local writer's key, the reader's filter index, and two flags
 * from the reader's compiled filter (1 when its optimization word, or its
 * key-only word, is 0). A writer's rows are adjacent. */
struct PRESPsServiceFilteredWriterRemoteReaderKey {
    struct PRESPsServiceWriterKey writer;
    int32_t filterIndex;
    int32_t notOptimized;
    int32_t notKeyOnly;
};
struct PRESPsServiceFilteredWriterRemoteReaderRO {
    struct VRAKWeakReference remoteReaderRef;
    /* ---- filtered records reach their match (PsFilteredWriterRecords.h) ---- */
    /* The "pres writer matching remote reader" record the index belongs
     * to: a request by filter index finds the reader's compiled filter and
     * acknowledgement mode through it. */
    struct VRAKWeakReference matchRef;
    /* ---- end ---- */
};
struct PRESPsServiceFilteredWriterRemoteReaderRW {
    /* The remote reader's protocol destination; until the protocol writer
     * gives one: eight zero bytes, then the sequence number (-1, 0). */
    uint8_t destinationHandle[16];
    /* ---- filtered records reach their match (PsFilteredWriterRecords.h) ---- */
    uint64_t reliable;                /* 1: a reliable reader acknowledging through the protocol */
    struct VRAKWeakReference selfRef; /* the record's own, for key-only filters; else empty */
    /* ---- end ---- */
};
/* ---- end ---- */

/* ---- "pres semaphore" rows ----------------------------------------------------------- */

/* Key: the semaphore's address; read-write area: the semaphore while a
 * writer of its thread may block, null once that writer is done. */
struct PRESPsServiceSemaphoreKey {
    uint64_t address;
};

struct PRESPsServiceSemaphoreRW {
    struct ORXOsapiSemaphore *semaphore;
};

/* The unblock request a blocked writer queues in its driver: the weak
 * reference of its "pres semaphore" row and the service. */
struct PRESPsServiceUnblockRequest {
    struct VRAKWeakReference semaphoreRef;
    struct PRESPsService *service;
    uint8_t padding[32 - sizeof(struct VRAKWeakReference) - sizeof(void *)];
};

/* ---- The service --------------------------------------------------------------------- */

/* Called with the service when the deferred-write event fires: the
 * writer's owner produces the instance's current data (null: none). */
typedef void *(*PRESPsServiceGetDeferredDataFunction)(void *param, const struct PRESPsWriter *writer,
                                                      const struct PRESInstanceHandle *handle);
typedef void (*PRESPsServiceReturnDeferredDataFunction)(void *param, void *data);
/* The service's register-instance operation (PRESPsService_registerInstance
 * by default). */
typedef int32_t (*PRESPsServiceRegisterInstanceFunction)(struct PRESPsService *service, struct PRESPsWriter *writer,
                                                         struct PRESInstanceHandle *handle, void *sample,
                                                         const struct ORXNtpTime *sourceTimestamp,
                                                         struct VRAKWorker *worker);

/* The service core's bookkeeping around a stored change, called by the
 * endpoint operations inside the writer row's area (any may be null:
 * nothing more to do). updateLiveliness: a local entity of participant
 * was active at now. checkReliableQueueStatus: the unacknowledged counts
 * of a reliable writer (selectors -1 and -2) before and after a change;
 * the endpoint operation has stored after1 in unackedSampleCount already.
 * firstUnackedSnChanged: the reliable writer service reported a new first
 * unacknowledged sequence number of session sessionIndex; the service
 * makes the acknowledged samples reclaimable and unblocks waiting writers;
 * 0 on failure. */
typedef void (*PRESPsServiceUpdateLivelinessFunction)(struct PRESParticipant *participant, const struct ORXNtpTime *now,
                                                      struct VRAKWorker *worker);
typedef void (*PRESPsServiceCheckReliableQueueStatusFunction)(struct PRESPsService *service,
                                                              struct PRESPsServiceWriterRW *writerRW, int32_t before1,
                                                              int32_t after1, int32_t before2, int32_t after2,
                                                              struct VRAKWorker *worker);
typedef int32_t (*PRESPsServiceFirstUnackedSnChangedFunction)(struct PRESPsService *service,
                                                              struct PRESPsServiceWriterRW *writerRW,
                                                              const struct VRAKSequenceNumber *firstUnackedSn,
                                                              int32_t sessionIndex, struct VRAKWorker *worker);

/* The service core's writer status report (at the module's REMOTE level):
 * reason 1 is a write that gave up blocking, because of the remote reader
 * remoteReaderGuid (all zero: not known). */
typedef void (*PRESPsServiceLogWriterStatusInfoFunction)(struct PRESPsService *service,
                                                         const struct PRESPsServiceWriterRW *writerRW,
                                                         const struct MIGRtpsGuid *remoteReaderGuid, int32_t reason,
                                                         struct VRAKWorker *worker);

/* The service core's publication event of a writer's continuous topic
 * queries, posted after a write handed its samples off at now; 0 when the
 * event could not be posted. */
typedef int32_t (*PRESPsServicePostTopicQueryPublicationFunction)(struct PRESPsService *service,
                                                                  struct PRESPsServiceWriterRW *writerRW,
                                                                  const struct ORXNtpTime *now,
                                                                  struct VRAKWorker *worker);

typedef int32_t (*PRESPsServiceCompleteBeAsynchPubBySampleFunction)(struct PRESPsService *service,
                                                                    struct PRESPsServiceWriterRW *writerRW,
                                                                    struct ZEPH_WriterHistory_Sample *sample,
                                                                    int32_t sessionIndex, struct VRAKWorker *worker);

/* ---- Instance-state requests (PsInstanceStateRequest.h) ---- */
/* The instance-state code's request to the remote writer writerGuid for
 * the instance states a keyed reader missed while it had lost the writer
 * (queue: the reader's kept queue of that writer). */
typedef void (*PRESPsServiceRequestMissedStatesFunction)(struct PRESPsService *service,
                                                         struct PRESPsServiceReaderRW *readerRW,
                                                         const struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                         const struct MIGRtpsGuid *writerGuid,
                                                         struct VRAKWorker *worker);
/* ---- end ---- */

/* ---- Topic-query dispatch (PsTopicQueryDispatch.h) ---- */
/* The topic-query code's dispatch of a remote reader's topic queries to a
 * writer (its row open through writerCursor): kind
 * PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH for a new or re-activated match,
 * PRES_PS_TOPIC_QUERY_DISPATCH_UPDATED_MATCH for an updated one;
 * dispatchStamp is the remote reader's. */
#define PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH 1
#define PRES_PS_TOPIC_QUERY_DISPATCH_UPDATED_MATCH 2
typedef void (*PRESPsServiceDispatchMatchingTopicQueriesFunction)(
    struct PRESPsService *service, struct VRAKCursor *writerCursor, struct PRESPsServiceWriterRW *writerRW,
    const struct MIGRtpsGuid *remoteReaderGuid, int64_t dispatchStamp, int32_t kind, struct VRAKWorker *worker);
/* ---- end ---- */

struct PRESPsService {
    struct ORXClock *internalClock;
    struct ORXClock *timestampClock; /* may equal internalClock */
    struct ORXEventGenerator *eventGenerator;
    /* Per-worker cursors of the tables. */
    struct VRAKCursorPerWorker *writerCursor;
    struct VRAKCursorPerWorker *writerSecondCursor; /* for operations run while the first is open */
    struct VRAKCursorPerWorker *remoteReaderCursor;
    struct VRAKCursorPerWorker *filteredWriterRemoteReaderCursor;
    struct VRAKCursorPerWorker *semaphoreCursor;
    struct VRAKCursorPerWorker *writerMatchingCursor;
    struct VRAKCursorPerWorker *readerCursor;
    struct VRAKCursorPerWorker *readerMatchingCursor;
    struct VRAKCursorPerWorker *remoteWriterCursor;
    /* The "pres psReader" table itself, found once at creation (null: not
     * found): a reader sample listener reopens the reader's row in it under
     * the area its caller holds (PsReaderMatchProgress.cpp, openReaderRow). */
    struct VRAKTable *readerTable;
    /* The "pres reader matching remote writer" table, found the same way:
     * its rows are asserted with their reader row's area (when the table's
     * clean-up may enter it, PsServiceLink.cpp matchRowArea), and a reader
     * listener call reopens the row its cookie names in it under that area
     * (PsReaderMatchProgress.cpp, openMatch). */
    struct VRAKTable *readerMatchingTable;
    /* Per worker, a VRAKTableKeptRecord: the match row the worker's last
     * listener call reopened (null: no reopen, the match cursor opens every
     * row). The records live and die with the service, whose table they
     * name, so none outlives the table. */
    struct VRAKObjectPerWorker *keptMatchPerWorker;
    /* The rows of "pres psRemoteWriter" and "pres psRemoteReader" by topic
     * name, which the link sweeps of local endpoints walk
     * (PsRemoteTopicIndex_impl.h); null: the sweeps walk the tables. */
    struct PRESPsServiceRemoteTopicIndex *remoteWriterTopics;
    struct PRESPsServiceRemoteTopicIndex *remoteReaderTopics;
    /* The "pres psWriter" table, found the same way: a write made with no
     * area held, or only areas below the writer's group area, reopens the
     * writer's row in it under that area (PsWriterSupport.cpp,
     * WriterAccess::reopenInGroupArea). */
    struct VRAKTable *writerTable;
    /* The writer services (any may be null). */
    struct COMMENDWriterService *bestEffortWriterService;
    struct COMMENDWriterService *reliableWriterService;
    struct COMMENDWriterService *anonymousWriterService;
    /* The per-worker binary semaphore a blocked writer waits on. */
    struct VRAKObjectPerWorker *waitSemaphore;
    /* The deferred-write listener (PRESPsService_onDeferredWriteEvent),
     * posted on eventGenerator; its service is the record it is in. */
    struct ORXEventListener deferredWriteListener;
    /* The owner's deferred-write data. */
    PRESPsServiceGetDeferredDataFunction getDeferredData;
    PRESPsServiceReturnDeferredDataFunction returnDeferredData;
    void *deferredDataParam;
    PRESPsServiceRegisterInstanceFunction registerInstance;
    /* Busy-loop iterations per microsecond, set by the API library. */
    int32_t spinRate;
    /* The reader retry-commit event (PRESPsService_onReaderRetryCommitEvent)
     * and the protocol facade's event generator it is posted on (null: a
     * finish posts nothing). */
    struct ORXEventListener readerRetryCommitListener;
    /* The re-assertion of a self-asserted endpoint whose topic data changed
     * (PRESPsService_onTopicDataReassertEvent), posted on
     * facadeEventGenerator. */
    struct ORXEventListener topicDataReassertListener;
    struct ORXEventGenerator *facadeEventGenerator;
    /* The last listener of every endpoint's chain. */
    struct PRESPsServiceListener *serviceListener;
    int32_t serviceListenerMask;
    /* The reader services (either may be null). */
    struct COMMENDReaderService *reliableReaderService;
    struct COMMENDReaderService *bestEffortReaderService;
    PRESPsServiceUpdateLivelinessFunction updateLiveliness;
    PRESPsServiceCheckReliableQueueStatusFunction checkReliableQueueStatus;
    PRESPsServiceFirstUnackedSnChangedFunction firstUnackedSnChanged;
    PRESPsServiceLogWriterStatusInfoFunction logWriterStatusInfo;
    /* Per-worker cursor of the "pres psWriterGroup" table (the publishers'
     * rows, PRESPsServiceWriterGroupRW). */
    struct VRAKCursorPerWorker *writerGroupCursor;
    /* The service core's part: property, function table, tables, pools and
     * listener records (PsServiceCore.h), filled by PRESPsService_new. */
    struct PRESPsServiceCore core;
    PRESPsServicePostTopicQueryPublicationFunction postTopicQueryPublicationEvent; /* may be null */
    /* Per-worker cursor of the "pres psReaderGroup" table (the subscribers'
     * rows, PRESPsServiceReaderGroupRW). */
    struct VRAKCursorPerWorker *readerGroupCursor;
    /* The service core's completion of an asynchronous writer's sample
     * that the best-effort writer service reached no reader with (the
     * session index of the sample); 0 on failure. May be null. */
    PRESPsServiceCompleteBeAsynchPubBySampleFunction completeBeAsynchPubBySample;
    /* ---- Matching (PsServiceLink.cpp) ---- */
    /* Pairs left unlinked because the writer's filter status could not
     * grow for the remote reader's filter. */
    int32_t filterIndexExhaustedCount;
    /* ---- end ---- */ /* ---- Reader-side events (PsReaderQueueEvents.h) ---- */
    /* The reader's acknowledgement-send event
     * (PRESPsService_onReaderAppAckSendEvent), posted on
     * facadeEventGenerator; its service is the record it is in. */
    struct ORXEventListener readerAppAckSendListener;
    /* The availability time-out events of reader queues: lost required
     * endpoint groups, discovered required endpoint groups, data
     * availability (in that order); a listener without operation: the
     * queue stops that wait at once. */
    struct ORXEventListener availabilityTimeoutListeners[3];
    /* ---- end ---- */
    /* ---- Type lookup channels (PsTypeLookupChannels.h) ---- */
    /* What the participant's type lookup service writes through; filled
     * when it is enabled. */
    struct PRESPsTypeLookupChannels typeLookupChannels;
    /* ---- end ---- */
    /* ---- Topic-query dispatch (PsTopicQueryDispatch.h) ---- */
    /* Filled by the topic-query code; null: topic queries are not
     * dispatched. */
    PRESPsServiceDispatchMatchingTopicQueriesFunction dispatchMatchingTopicQueries;
    /* ---- end ---- */
    /* ---- Builtin-channel dispatch (PsBuiltinChannelDispatch.h) ---- */
    /* Installed by their components (null: none); counts changed under
     * the participant's exclusive area. */
    const struct PRESPsServiceBuiltinChannelHandlers *builtinChannelHandlers;
    struct PRESPsServiceBuiltinDispatchCounts builtinDispatchCounts;
    /* ---- end ---- */
    /* ---- Crypto tokens of matches (PsMatchTokens.h) ---- */
    /* How the service sends and gives back the token messages of its
     * matches; installed by the security channel's owner (null: matches
     * send no tokens). Not owned. */
    const struct PRESPsCryptoTokenChannel *cryptoTokenChannel;
    /* ---- end ---- */
    /* ---- Instance-state requests (PsInstanceStateRequest.h) ---- */
    /* Created by the first enabled instance-state endpoint (null: none);
     * deleted with the service. */
    struct PRESInstanceStateRequestService *instanceStateRequestService;
    /* Filled by the instance-state code with the service's listeners
     * (null: a reader that matches a lost writer again asks nothing). */
    PRESPsServiceRequestMissedStatesFunction requestMissedStates;
    /* ---- end ---- */
    /* ---- Reader side: remote writer row changes (PsReaderSampleListener.cpp) ---- */
    /* Moves on (atomically, wrapping) after every assertion of a remote
     * writer row and before every removal of one: a match that copied what
     * new data takes of its writer's row under one value knows the copy
     * still holds while the value has not moved. */
    uint32_t remoteWriterRowChanges;
    /* ---- end ---- */
};

/* The event storage of a deferred write: the writer's row, the instance
 * handle, and the cookie's bytes (copied: the caller's cookie does not
 * outlive its write call). Exactly one event cookie. */
struct PRESPsServiceDeferredWrite {
    struct VRAKWeakReference writerRef;
    uint8_t keyHash[16];
    uint8_t handleLength;
    uint8_t handleKind;
    uint8_t cookieLength; /* <= PRES_PS_DEFERRED_WRITE_COOKIE_MAX */
    uint8_t reserved;
    int32_t cookieKind;
    uint8_t cookie[PRES_PS_DEFERRED_WRITE_COOKIE_MAX];
};

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct PRESPsServiceDeferredWrite) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");
static_assert(sizeof(struct PRESPsServiceUnblockRequest) == 32, "the driver's request area");
#endif

#endif /* pres_psService_PsServiceRecords_h */
