/* The reader collator: the queue of a local reader whose type has a key.
 *
 * This header holds the creation property, the collator record and the
 * records that live inside it (entries, samples, instances), with creation and
 * deletion. The operations on entries and samples are in CollatorEntry.h and
 * those on instances in CollatorInstance.h.
 *
 * The collator has no lock of its own: every operation, creation and deletion
 * included, runs inside the exclusive area of the local reader that owns it.
 * Debug builds check that the area handed in at creation is held on every
 * entry point (CollatorEntry.h, CollatorInstance.h); without an area nothing
 * is checked.
 *
 * The collator begins with the reader-queue base (`base`, ReaderQueue.h). A
 * reader that commits through virtual writers, acknowledges at application
 * level or orders across its group keeps a virtual writer list: its own, or
 * the subscriber group's.
 */
#ifndef pres_collator_Collator_h
#define pres_collator_Collator_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/readerQueue/GroupSampleList.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct ORXCdrStream;
struct PRESReaderQueueIndexManager;
struct PRESReaderQueueListener;
struct PRESReaderQueueVirtualReader;
struct PRESReaderQueueVirtualWriterList;
struct PRESReaderQueueVirtualWriterListProperty;
struct PRESTypePlugin;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct PRESCstReaderCollator;
struct PRESCstReaderCollatorEntry;
struct PRESCstReaderCollatorKeyedEntry;
struct PRESCstReaderCollatorRegisteredKeyedEntry;

/* ---- Instance handle ------------------------------------------------------ */
#define PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH 16
/* kind: 0 no instance, 1 XCDR key hash, 2 the same forced to MD5, 3 XCDR2, 4
 * XCDR2 forced to MD5. The nil handle: zero bytes, length 16, kind 0. */
#define PRES_INSTANCE_HANDLE_KIND_NONE 0
#define PRES_INSTANCE_HANDLE_KIND_XCDR 1
#define PRES_INSTANCE_HANDLE_KIND_XCDR_MD5 2
#define PRES_INSTANCE_HANDLE_KIND_XCDR2 3
#define PRES_INSTANCE_HANDLE_KIND_XCDR2_MD5 4

struct PRESInstanceHandle {
    uint8_t keyHash[PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH];
    int32_t length; /* bytes of keyHash in use, 16 */
    int32_t kind;
};

/* ---- Settings --------------------------------------------------------------- */
#define PRES_CST_READER_COLLATOR_RELIABLE 2
#define PRES_CST_READER_COLLATOR_RECOVER_INSTANCE_STATE 1
#define PRES_CST_READER_COLLATOR_STREAM_LIVE 1
#define PRES_CST_READER_COLLATOR_STREAM_TOPIC_QUERY 2
#define PRES_CST_READER_COLLATOR_KEEP_LAST 0
#define PRES_CST_READER_COLLATOR_KEEP_ALL 1
#define PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE 0
#define PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC 1
#define PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP 2
#define PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP 1
#define PRES_CST_READER_COLLATOR_TOPIC_SCOPE 1
#define PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP 1
/* dataRepresentationMask bits. */
#define PRES_CST_READER_COLLATOR_XCDR 0x1
#define PRES_CST_READER_COLLATOR_XCDR2 0x2
/* Instance removal kinds (instance_replacement). */
#define PRES_CST_READER_COLLATOR_NO_INSTANCE_REMOVAL 0
#define PRES_CST_READER_COLLATOR_EMPTY_INSTANCE_REMOVAL 1
#define PRES_CST_READER_COLLATOR_FULLY_PROCESSED_INSTANCE_REMOVAL 2
#define PRES_CST_READER_COLLATOR_ANY_INSTANCE_REMOVAL 3
/* Instance states, view states and sample states. */
#define PRES_INSTANCE_STATE_ALIVE 1
#define PRES_INSTANCE_STATE_DISPOSED 2
#define PRES_INSTANCE_STATE_NO_WRITERS 4
#define PRES_VIEW_STATE_NEW 1
#define PRES_VIEW_STATE_NOT_NEW 2
#define PRES_SAMPLE_STATE_READ 1
#define PRES_SAMPLE_STATE_NOT_READ 2
/* Reasons of a refused entry or sample. */
#define PRES_CST_READER_COLLATOR_REASON_LIMIT 1
#define PRES_CST_READER_COLLATOR_REASON_OUT_OF_RESOURCES 2

struct PRESCstReaderCollatorChildProperty {
    struct MIGRtpsGuid readerGuid;
    struct VRAKFastBufferPoolGrowthProperty sampleCount;
    int32_t maxSamplesPerRemoteWriter;
    int32_t maxSamplesPerInstance;
    int32_t instanceHashBuckets; /* up to 3: one bucket */
    struct VRAKFastBufferPoolGrowthProperty instanceCount;
    struct VRAKFastBufferPoolGrowthProperty totalInstanceCount;
    struct VRAKFastBufferPoolGrowthProperty remoteWritersPerInstanceCount;
    struct VRAKFastBufferPoolGrowthProperty remoteVirtualWritersPerInstanceCount;
    struct VRAKFastBufferPoolGrowthProperty infoCount;
    struct VRAKFastBufferPoolGrowthProperty outstandingReadCount;
    int32_t maxSamplesPerRead;
    int32_t maxQueryConditionFilters; /* 0: none */
    int32_t accessScope;
    int32_t coherentAccess;
    int32_t accessOrdered;
    int32_t dropIncompleteCoherentSet;
    struct ORXNtpTime deadlinePeriod;
    int32_t ownershipKind;
    int32_t ownershipByVirtualWriter;
    int32_t readInCommitOrder;
    int32_t destinationOrderKind;
    int32_t destinationOrderScope;
    struct ORXNtpTime sourceTimestampTolerance;
    struct ORXNtpTime minimumSeparation;
    int32_t historyKind;
    int32_t historyDepth;
    struct ORXNtpTime autopurgeNoWriterSamplesDelay;
    struct ORXNtpTime autopurgeDisposedSamplesDelay;
    struct ORXNtpTime autopurgeDisposedInstancesDelay;
    struct ORXNtpTime autopurgeNoWriterInstancesDelay;
    int32_t durabilityKind;
    int32_t directCommunication;
    int32_t brennicServiceAppAckMode;
    void *keySerializationParameter;
    int32_t keySerializationMode;
    int32_t restoreDurableState;
    int32_t discardOlderThanLastUpdate;
    int32_t durableStateCheckpointFrequency;
    int32_t propagateDisposeOfUnregisteredInstances;
    int32_t propagateUnregisterOfDisposedInstances;
    /* Non-zero: the return of a take's last loan purges the instance it
     * leaves empty (PRESPsReaderProperty::purgeTakenInstances). */
    int32_t purgeTakenInstances;
    int32_t delegateReliability;
    int32_t appAckResponseEnabled;
    struct ORXNtpTime appAckResponseKeepDuration;
    int32_t samplesPerAppAck;
    int32_t dataRepresentationMask;
    int32_t aliveInstanceRemoval;
    int32_t disposedInstanceRemoval;
    int32_t noWritersInstanceRemoval;
    int32_t keepMinimumStateForInstances;
    int32_t forceMd5KeyHash;
    int32_t computeSampleSignature;
    const char *topicName; /* the collator's copy is its own; "unknown" when absent */
    const char *typeName;
    int32_t countWriterRemovedBatchSamples;
    int32_t logWriterRemovedBatchSamples;
    int32_t generateNotAliveNoWritersSample;
    struct ORXNtpTime autopurgeRemoteNotAliveWriterDelay;
    int32_t purgeRemoteNotAliveWriterEventScheduled;
};

/* The base property is that of every reader queue (ReaderQueue.h); of it the
 * collator reads sampleBufferBound (pool_buffer_max_size: 0 or more caps the
 * serialized-key buffers), reliabilityKind, acknowledgmentKind,
 * instanceStateConsistencyKind, virtualWriterMode, filterOnSerializedDataOnly,
 * maxChannelSampleSize and topicQueryGuid (non-zero: a topic-query stream).
 *
 * virtualWriterList: the settings of the virtual writer list
 * (VirtualWriterList.h) the collator makes when it needs one
 * (virtualWriterMode non-zero, application acknowledgement or group access
 * scope) and is not given the subscriber group's list; read only then, and
 * then required. Its accessScope, reliabilityKind, acknowledgmentKind and
 * virtualWriterMode are taken from the collator's own settings. */
struct PRESCstReaderCollatorProperty {
    struct PRESReaderQueueProperty base;
    struct VRAKFastBufferPoolGrowthProperty remoteWriterCount;
    int32_t omitBatchSampleInfoStream;
    struct PRESCstReaderCollatorChildProperty childProperty;
    const struct PRESReaderQueueVirtualWriterListProperty *virtualWriterList;
};

/* The statistics of the reader's cache that the collator keeps. */
struct PRESCstReaderCollatorCacheStatus {
    int64_t sample_count;
    int64_t sample_count_peak;
    int64_t alive_instance_count;
    int64_t alive_instance_count_peak;
    int64_t no_writers_instance_count;
    int64_t no_writers_instance_count_peak;
    int64_t disposed_instance_count;
    int64_t disposed_instance_count_peak;
    int64_t detached_instance_count;
    int64_t detached_instance_count_peak;
    int64_t expired_dropped_sample_count;
    int64_t instance_replacement_dropped_sample_count;
    int64_t tolerance_source_timestamp_dropped_sample_count;
    int64_t old_source_timestamp_dropped_sample_count;
    int64_t remote_writer_count_peak;
    /* Samples the commit dropped, by reason. */
    int64_t content_filter_dropped_sample_count;
    int64_t time_based_filter_dropped_sample_count;
    int64_t ownership_dropped_sample_count;
    int64_t virtual_duplicate_dropped_sample_count;
    int64_t replaced_dropped_sample_count;
    int64_t writer_removed_batch_sample_dropped_sample_count;
    int64_t compressed_sample_count;
};

/* Applied to the user area of every loaned sample info. */
struct PRESCstReaderCollatorInfoInitializer {
    int32_t (*initialize)(void *param, void *info);
    void *initializeParam;
    void (*finalize)(void *param, void *info);
    void *finalizeParam;
};

/* What creation is handed besides the property. Everything is optional but
 * the type plug-in and the clock. */
struct PRESCstReaderCollatorResources {
    struct VRAKFastBufferPool *baseBufferPool; /* handed to the reader-queue base */
    const struct PRESReaderQueueListener *readerQueueListener;
    void *readerQueueListenerParameter;
    const struct PRESTypePlugin *typePlugin;
    void *typePluginEndpointData;
    struct ORXClock *clock;
    void *contentFilter;
    const struct PRESCstReaderCollatorInfoInitializer *infoInitializer;
    void *durableStateConnection; /* handed to the virtual reader */
    /* The subscriber group's list when it orders samples across its readers;
     * the collator registers its reader in it and never deletes it. */
    struct PRESReaderQueueVirtualWriterList *groupVirtualWriterList;
    void *readerRecord;
    /* The reader's exclusive area; debug builds check on every entry point
     * that it is held. None: nothing is checked. */
    struct VRAKExclusiveArea *readerArea;
};

/* ---- Records inside the collator ------------------------------------------ */

/* A sample of an entry. */
/* A virtual sample received again through another writer, settled when the
 * sample that carries the record is read (virtualWriter: a
 * PRESReaderQueueVirtualWriter; instanceVirtualWriterEntry: its record in
 * the instance, or none). */
struct PRESCstReaderCollatorAckRecord {
    void *virtualWriter;
    void *instanceVirtualWriterEntry;
    struct VRAKSequenceNumber sn;
};

#define PRES_CST_READER_COLLATOR_MAX_ACK_RECORDS 5

struct PRESCstReaderCollatorSample {
    struct VRAKInlineListNode node; /* in the entry's samples; first member */
    uint32_t vendorStatusFlags;
    struct VRAKSequenceNumber physicalSn;
    struct VRAKSequenceNumber virtualSn;
    void *userData;
    void *userDataBuffer; /* the type plug-in's handle of userData */
    int32_t hasData;
    struct ORXNtpTime sourceTimestamp;
    int32_t hasSourceTimestamp;
    int32_t loanCount;   /* non-zero while on loan */
    int32_t detached;    /* 1 once removed from its entry and counts */
    int32_t sampleState; /* PRES_SAMPLE_STATE_*, NOT_READ when taken */
    uint32_t queryFilterMembership;
    struct VRAKInlineList filterMemberNodes;
    struct MIGRtpsGuid sourceGuid;
    int32_t vendorParameterValues[2];
    struct PRESCstReaderCollatorEntry *entry;
    int32_t keyOnly;
    /* Filled when the sample is stored from a received DATA or DATA_BATCH. */
    struct MIGRtpsGuid virtualWriterGuid;
    struct MIGRtpsGuid relatedOriginalWriterGuid;
    struct VRAKSequenceNumber relatedOriginalWriterSn; /* {-1, 0xFFFFFFFF}: none */
    int32_t invalid;        /* 1: not to be delivered (writer-removed, undeserializable, filtered, dropped) */
    int32_t filterResult;   /* 0 not evaluated, 1 passes, 2 filtered out */
    int32_t serializedSize; /* bytes of serialized data, padding excluded */
    /* Where a batch sample's serialized data starts in the payload (set by
     * the checking pass, read by the storing pass). */
    const char *serializedDataPosition;
    struct MIGRtpsGuid relatedReaderGuid;
    struct MIGRtpsGuid relatedSourceGuid;
    uint8_t sampleHash[16]; /* MD5 of the serialized data when the collator computes sample hashes */
    /* The instance a batch sample of another instance than its entry's
     * first sample was found in (filters); none: the entry's. */
    struct PRESCstReaderCollatorKeyedEntry *instanceCache;
    /* Read only below ackRecordCount, so a fresh sample leaves them as they are. */
    struct PRESCstReaderCollatorAckRecord ackRecords[PRES_CST_READER_COLLATOR_MAX_ACK_RECORDS];
    int32_t ackRecordCount; /* 0 .. PRES_CST_READER_COLLATOR_MAX_ACK_RECORDS */
    int32_t persisted;      /* 1 once its read was stored or acknowledged */
};

/* What one received DATA of one remote writer produced. */
struct PRESCstReaderCollatorEntry {
    struct VRAKInlineListNode node; /* in its instance's entries; first member */
    struct VRAKSequenceNumber sn;
    int32_t batchIndex;
    struct VRAKSequenceNumber virtualSn;
    struct VRAKInlineList samples; /* its size is the entry's sample count */
    struct VRAKSequenceNumber receptionSn;
    struct ORXNtpTime receptionTimestamp;
    struct ORXNtpTime arrivalTime;
    struct ORXNtpTime lifespan;       /* infinite when taken */
    struct ORXNtpTime expirationTime; /* infinite when taken */
    struct VRAKSequenceNumber coherentSetSn;
    int32_t coherentSetState;
    struct MIGRtpsGuid writerGuid;
    struct MIGRtpsGuid virtualWriterGuid;
    struct MIGRtpsGuid orderingVirtualGuid;
    int32_t orderingVirtualGuidValid;
    void *virtualWriter;
    /* The PRESCstReaderCollatorInstanceVirtualWriterEntry of virtualWriter in
     * the instance, when the reader orders each instance on its own. */
    void *instanceVirtualWriterEntry;
    int32_t readSampleCount;
    int32_t disposedGenerationCount;
    int32_t noWritersGenerationCount;
    int32_t loanedSampleCount;
    int32_t unlinked; /* 1 once out of its instance and the polled list */
    int32_t autoAcknowledge;
    void *signature;
    struct VRAKInlineListNode virtualReaderNode;
    /* With group access scope: the committed entry's place in the group's
     * ordered sample list, showing groupSampleState (NOT_READ while any of
     * its samples is, then READ) and its instance's view and instance
     * states. */
    struct PRESReaderQueueGroupSampleNode groupSampleNode;
    int32_t groupSampleState;
    struct PRESInstanceHandle instanceHandle;
    struct PRESInstanceHandle secondaryInstanceHandle;
    struct PRESCstReaderCollatorSample firstSample; /* the sample of a plain DATA */
    int32_t hasData;
    int32_t hasKey;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *instance;
    struct PRESCstReaderCollatorEntry *nextInCollator;
    struct PRESCstReaderCollatorEntry *prevInCollator;
    void *remoteWriterQueue;
    struct PRESCstReaderCollator *collator;
    void *readerRecord;
    int32_t counted; /* its samples count against maxSamples */
    /* What the DATA's inline QoS (or the local writer) said of the entry. */
    int32_t ownershipStrength; /* the remote writer's, given by intake */
    int32_t messageKind;       /* 0 write, 1 unregister, 2 dispose, 3 dispose and unregister */
    int32_t discarded;         /* a topic-query response for another reader's query: no payload */
    int32_t relevant;          /* addressed to this reader or to all readers */
    struct VRAKSequenceNumber groupCoherentSetSn;
    struct VRAKSequenceNumber endGroupCoherentSetSn;
    struct VRAKSequenceNumber endCoherentSetSn; /* set an end-of-set marker closes; unknown: none */
    int32_t endCoherentSetSampleCount;
    struct MIGRtpsGuid relatedOriginalWriterGuid;
    struct VRAKSequenceNumber relatedOriginalWriterSn;
    int32_t filterSignatureResult;
    uint32_t inlineQosFlags; /* PRES_INLINE_QOS_FLAG_*: the QoS parameters present */
    struct MIGRtpsGuid relatedReaderGuid;
    struct MIGRtpsGuid relatedSourceGuid;
    struct MIGRtpsGuid sourceGuid;
    uint32_t vendorStatusFlags;
    int32_t topicQuerySampleCount;
    int32_t vendorParameterValues[2];
    int32_t inlineOwnershipStrength;
    struct ORXNtpTime latencyBudget;
    struct ORXNtpTime deadline;
    int32_t filterResult;     /* of its samples under content-filter result caching */
    uint16_t encapsulationId; /* of a plain DATA's payload once deserialized */
    uint64_t queryConditionGeneration;
    struct PRESCstReaderCollatorKeyedEntry *instanceCache; /* instance of its key hash, when looked up */
    int32_t handled;                                       /* the intake dealt with it: never committed */
};

/* A matched remote writer: its not yet committed entries, the QoS the
 * collator needs and the instances it writes (CollatorRemoteWriter.h). */
struct PRESCstReaderCollatorRemoteWriterQueue {
    struct MIGRtpsGuid writerGuid;
    struct MIGRtpsGuid virtualGuid;
    int32_t ownershipStrength;          /* INT32_MIN at creation */
    struct ORXNtpTime inactivationTime; /* zero while active */
    struct VRAKInlineList instances;    /* of PRESCstReaderCollatorRemoteWriterInstance, by stateChangeTime */
    struct PRESCstReaderCollator *collator;
    uint16_t vendorId;
    uint8_t productVersion[4];
    struct VRAKSkiplist entries; /* received, not committed entries, by sequence number */
    int32_t entriesInitialized;
    struct ORXNtpTime lifespan; /* seconds of 0xFFFFFFFF or more: infinite */
    int64_t lifespanCompanion;  /* kept and compared with the lifespan only */
    int32_t chargedSampleCount; /* samples this writer holds in heldSampleCount */
    int32_t queuedSampleCount;
    struct VRAKSequenceNumber firstRelevantSn;
    struct VRAKSequenceNumber coherentSetLowerBound;
    struct VRAKSequenceNumber lastClosedCoherentSetSn;
    struct VRAKSequenceNumber commitFrontierSn;
    void *virtualWriter;
    int32_t durabilityKind;
    int32_t accessScope; /* presentation; GROUP of a service writer stored as TOPIC */
    int32_t coherentAccess;
    int32_t orderedAccess;
    int32_t serviceKind;
    char *roleName; /* roleNameBuffer, the heap, or none */
    int32_t samplesPerFreeCountUnit;
    int32_t limitExempt;
    int32_t virtualQueuedEntryCount;
    int32_t virtualQueuedSampleCount; /* samples of those entries, all charged */
    int32_t appAckDisabled;
    int32_t physicalWriterLinksComplete;
    int32_t autopurgeVirtualGuid;
    uint32_t groupEntityId;
    struct PRESCstReaderCollatorRemoteWriterQueue *retryNext;
    struct PRESCstReaderCollatorRemoteWriterQueue *retryPrev;
    int32_t inRetryQueue;
    int32_t retryCommittal;
    uint32_t dataRepresentationMask;
    int32_t completeSnapshotCount;
    int32_t toleranceDropLogged; /* the source-timestamp tolerance drop was logged */
    /* Set while a match of the service names this queue in its list (the
     * match re-activates or returns it later): the purge of inactive
     * queues leaves it alone until the match gives it back. */
    int32_t matchPinned;
    char roleNameBuffer[65];
    /* The last sequence number of a local writer's sample kept, that a
     * sample sent without one follows. */
    struct VRAKSequenceNumber lastLocalSn;
    /* The highest sequence number of a received DATA the intake accepted
     * (zero: none yet). */
    struct VRAKSequenceNumber lastReceivedSn;
    /* An instance-state request was sent to this writer and its response
     * not yet processed (CollatorInstanceStateResponse.h). */
    int32_t instanceStateRequestOutstanding;
    /* Application acknowledgement (CollatorAppAck.h): the APP_ACK content
     * and count of this writer, and its place in appAckPendingList. */
    struct PRESReaderRemoteWriterQueueAppAckState appAckState;
    struct VRAKInlineListNode appAckPendingNode;
};

/* An instance of a remote writer (in the queue's instances). */
struct PRESCstReaderCollatorRemoteWriterInstance {
    struct VRAKInlineListNode node; /* first member */
    struct PRESCstReaderCollatorRemoteWriterEntry *remoteWriterEntry;
    struct PRESCstReaderCollatorKeyedEntry *keyedEntry;
};

/* A remote writer of an instance (in the keyed entry's remoteWriterEntries). */
struct PRESCstReaderCollatorRemoteWriterEntry {
    struct VRAKInlineListNode node; /* first member */
    struct PRESCstReaderCollatorRemoteWriterQueue *remoteWriterQueue;
    struct PRESCstReaderCollatorRemoteWriterInstance *remoteWriterInstance;
    int32_t ownershipExcluded;
    int32_t lastInstanceState; /* 0 until a state response names the instance */
    struct ORXNtpTime lastInstanceStateTime;
    int32_t instanceStateEpoch;
    int32_t markedInResponse;
};

/* An instance: what the collator remembers of it while it knows its key. */
struct PRESCstReaderCollatorKeyedEntry {
    struct VRAKInlineListNode node; /* in a state list or the detached list; first member */
    uint8_t keyHash[PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH];
    int32_t keyHashLength;
    uint8_t secondaryKeyHash[PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH];
    int32_t secondaryKeyHashLength; /* 0 when unknown */
    uint8_t *serializedKey;
    int32_t serializedKeyLength;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *registered; /* none while detached */
    int32_t instanceFilterResult;
    int32_t instanceFilterGeneration;
    uint32_t queryFilterEligibility;
    uint64_t queryFilterEligibilityGeneration;
    struct VRAKSkiplist virtualWriters;
    struct ORXNtpTime lastSourceTimestamp;
    struct ORXNtpTime persistedSourceTimestamp;
    struct ORXNtpTime stateChangeTime;
    struct MIGRtpsGuid lastVirtualWriterGuid;
    struct MIGRtpsGuid ownerGuid; /* zero: none */
    struct MIGRtpsGuid ownerVirtualGuid;
    int32_t ownerStrength; /* INT32_MIN: no owner */
    struct VRAKInlineList remoteWriterEntries;
};

/* The registered part of an instance. */
struct PRESCstReaderCollatorRegisteredKeyedEntry {
    struct VRAKInlineListNode node; /* in nonEmptyInstanceList; first member */
    struct PRESCstReaderCollatorKeyedEntry *keyedEntry;
    int32_t sampleCount;        /* samples not yet returned */
    int32_t limitedSampleCount; /* counted against max_samples_per_instance */
    int32_t queuedSampleCount;  /* samples not yet detached */
    struct MIGRtpsGuid registrationGuid;
    int32_t viewState;     /* 0 until first set */
    int32_t instanceState; /* 0 until first set */
    int32_t disposedGenerationCount;
    int32_t noWritersGenerationCount;
    struct PRESCstReaderCollatorEntry *invalidDataEntry;
    int32_t loanedInReadCount;
    int32_t lastReadDisposedGenerationCount;
    int32_t lastReadNoWritersGenerationCount;
    struct ORXNtpTime lastSampleReceptionTime;
    struct ORXNtpTime lastUpdateTime;
    struct ORXNtpTime notAliveTime;
    int32_t stateChangeTimePending;
    int32_t readEntryCount;
    int32_t notReadEntryCount;
    int32_t inUse; /* non-zero: replacement skips the instance */
    void *filteredSampleCounters;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *nextRegistered;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *prevRegistered;
    struct VRAKInlineList entries; /* in commit order */
    struct PRESCstReaderCollatorEntry *firstUnreadEntry;
    int32_t aliveWriterCount;
};

/* ---- The collator ------------------------------------------------------------ */
#define PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT 24

struct PRESCstReaderCollator {
    /* The reader-queue base: the copied base property, the type plug-in,
     * the receive buffer pool, streamKinds (1 live, 2 topic query) and
     * remoteWriterLimit (max_remote_writers). */
    struct PRESReaderQueue base;
    /* The reader's cache statistics the collator keeps. */
    struct PRESCstReaderCollatorCacheStatus statistics;
    struct PRESCstReaderCollatorChildProperty childProperty; /* names are own copies */
    int32_t deadlineEnabled;
    int32_t anonymousInstancesPending;
    int32_t entryExpirationEnabled;
    void *typePluginEndpointData;
    struct VRAKSkiplistDescription queuedEntryListDescription;
    struct VRAKSkiplistDescription instanceVirtualWriterListDescription;
    struct VRAKSkiplistDescription instanceListDescription;
    struct VRAKFastBufferPool *entryPool;
    struct VRAKFastBufferPool *sampleSignaturePool;
    struct VRAKFastBufferPool *samplePool;
    int32_t maxSamples;         /* negative: unlimited */
    int32_t countedSampleCount; /* samples counted against maxSamples */
    int32_t heldSampleCount;
    struct ORXCdrStream *stream;
    struct ORXCdrStream *batchSampleInfoStream;
    struct VRAKFastBufferPool *remoteWriterPool;
    struct PRESCstReaderCollatorEntry *firstEntry; /* the polled list, in commit order */
    struct PRESCstReaderCollatorEntry *lastEntry;
    int32_t entryListSampleCount;
    int32_t outstandingLoanCount;
    struct PRESCstReaderCollatorEntry *firstUnreadEntry;
    struct VRAKHashedSkiplist *keyedList;
    struct VRAKHashedSkiplist *keyedSecondaryList; /* only with both representations */
    struct VRAKFastBufferPool *keyedEntryPool;
    int32_t serializedKeyMaxSize;
    struct VRAKFastBufferPool *serializedKeyPool;
    struct VRAKFastBufferPool *registeredKeyedEntryPool;
    struct VRAKFastBufferPool *remoteWriterEntryPool;
    struct VRAKFastBufferPool *remoteWriterInstancePool;
    struct VRAKFastBufferPool *instanceVirtualWriterEntryPool;
    int32_t registeredInstanceCount;
    struct VRAKFastBufferPool *coherentSetInfoPool;
    struct VRAKFastBufferPool *infoPool;
    struct VRAKFastBufferPool *ptrArrayPool;
    int32_t maxInfos;
    int32_t maxInfosInstanceReserve;
    struct VRAKSequenceNumber nextEntryReceptionSn;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *instanceIterator;
    void *contentFilter;
    int32_t contentFilterResult;
    int32_t contentFilterGeneration;
    void *sharedUserData;
    struct ORXClock *clock;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *firstRegisteredInstance;
    struct PRESCstReaderCollatorRegisteredKeyedEntry *lastRegisteredInstance;
    struct VRAKInlineList detachedInstanceList;
    struct VRAKInlineList aliveInstanceList;
    struct VRAKInlineList disposedInstanceList;
    struct VRAKInlineList noWritersInstanceList;
    struct VRAKInlineList nonEmptyInstanceList;
    struct PRESCstReaderCollatorKeyedEntry *instanceToReplace;
    uint32_t readConditionStateMask;
    int32_t conditionStateCount[PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT];
    uint32_t activeQueryFilterMask;
    int32_t keyOnlyQueryFilterCount;
    void *queryFilters; /* maxQueryConditionFilters records, made with the first query filter */
    uint64_t queryFilterGeneration;
    uint64_t queryFilterEvaluationGeneration;
    struct VRAKFastBufferPool *filteredSampleCountersPool;
    struct VRAKFastBufferPool *sampleFilterMemberNodePool;
    struct VRAKFastBufferPool *instanceFilterMemberNodePool;
    struct ORXNtpTime lastSourceTimestamp;
    struct MIGRtpsGuid lastVirtualWriterGuid;
    const struct PRESCstReaderCollatorInfoInitializer *infoInitializer;
    /* Own, or the group's (never deleted by the collator); none when the
     * reader needs no virtual writers. */
    struct PRESReaderQueueVirtualWriterList *virtualWriterList;
    struct PRESReaderQueueVirtualReader *virtualReader; /* this reader in that list */
    int32_t samplesPerFreeCountUnit;
    int32_t readerQueueListenerGiven;
    const struct PRESReaderQueueListener *readerQueueListener;
    void *readerQueueListenerParameter;
    void *readerRecord;
    struct VRAKExclusiveArea *readerArea;
    struct PRESReaderQueueIndexManager *indexManager; /* none until an index is made; every use checks it */
    int32_t indexConditionCount;
    int32_t indexCount;
    struct VRAKSkiplistDescription remoteWriterListDescription;
    struct VRAKSkiplist *remoteWriterList;
    /* The parts only remote writers use, made with the first one
     * (assertRemoteWriterParts, Collator_impl.h): remoteWriterList and
     * its description, queuedEntryListDescription and the pools of queues
     * and of per-instance writer entries; null or
     * uninitialised before. remoteWriterGrowth is the remote-writer growth
     * they are made with. */
    int32_t remoteWriterPartsMade;
    struct VRAKFastBufferPoolGrowthProperty remoteWriterGrowth;
    int32_t queryConditionAlwaysPassNotAliveSamples;
    int32_t serializedKeyPoolCapped;
    int32_t computeSampleHash;
    int32_t countArgumentSeen;
    int32_t remoteWriterQueueCount;
    int32_t virtualWriterListOwned; /* 1: made by the collator, deleted with it */
    /* Committal held back: queues to retry, in FIFO order. */
    struct PRESCstReaderCollatorRemoteWriterQueue *firstRetryQueue;
    struct PRESCstReaderCollatorRemoteWriterQueue *lastRetryQueue;
    int32_t retryRejectedSamples; /* a sample was rejected and will be delivered again */
    /* While an instance-state response is applied: 1, or 2 once an instance
     * became disposed; the pruning of disposed samples then runs once at the
     * end, so that no removal happens under a walk of the instance lists. */
    int32_t disposedPruneDeferred;
    /* Remote-writer queues whose APP_ACK message is due (appAckPendingNode). */
    struct VRAKInlineList appAckPendingList;
};

/* ---- Lifecycle ------------------------------------------------------------ */

/* Creates the collator. Returns none on failure, with an ERROR logged and
 * nothing left allocated. An application-acknowledging reader is refused when
 * the group list it is given keeps no acknowledgement state (the group's list
 * was made by a reader that does not acknowledge). A durable-state connection
 * is refused: this build keeps no durable reader state. */
ORXDllExport struct PRESCstReaderCollator *
PRESCstReaderCollator_new(const struct PRESCstReaderCollatorProperty *property,
                          const struct PRESCstReaderCollatorResources *resources,
                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Writes back the durable reader state of the virtual reader; this build
 * keeps none, so nothing is written. Accepts none. */
ORXDllExport void PRESCstReaderCollator_preDelete(struct PRESCstReaderCollator *collator) ORX_NOEXCEPT;
/* Frees everything, also a half-built collator. Accepts none. */
ORXDllExport void PRESCstReaderCollator_delete(struct PRESCstReaderCollator *collator,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Bucket of a key hash: h = h * 65599 + byte over `length` bytes (unsigned
 * 32-bit), modulo the bucket count. */
ORXDllExport uint32_t PRESCstReaderCollator_hashBytes(const uint8_t *bytes, int32_t length) ORX_NOEXCEPT;
/* The hash functions of the two instance lists (keyed entry as key). */
ORXDllExport int32_t PRESCstReaderCollator_hashKeyHash(const void *keyedEntry, int32_t bucketCount) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_hashSecondaryKeyHash(const void *keyedEntry,
                                                                int32_t bucketCount) ORX_NOEXCEPT;
/* Shorter key hash first, then the bytes as memcmp. */
ORXDllExport int PRESCstReaderCollator_compareKeyHash(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport int PRESCstReaderCollator_compareSecondaryKeyHash(const void *left, const void *right) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_Collator_h */
