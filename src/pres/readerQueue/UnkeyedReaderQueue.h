/* The reader queue of a data reader whose topic has no key: one instance,
 * its samples kept in entries (one received DATA message, or one run of
 * batch samples sharing a writer and source timestamp).
 *
 * This header holds the creation property, the queue record, the records
 * the queue draws from its pools (entries, samples, remote-writer queues),
 * the lifecycle (new, enable, preDelete, delete), taking and giving back
 * entries, and storing one received message or local sample into entries
 * (UnkeyedReaderQueueStore.cpp).
 *
 * No lock of its own: every operation runs under the owning reader's
 * exclusive area, which the caller holds, and that includes giving loans
 * back (an application thread's finish enters the area first); none of its
 * pools takes a lock.
 *
 * Lifecycle: PRESPsReaderQueue_new -> PRESPsReaderQueue_enable (once the
 * reader is enabled; samples may arrive before) -> PRESPsReaderQueue_preDelete
 * (optional) -> PRESPsReaderQueue_delete.
 */
#ifndef pres_readerQueue_UnkeyedReaderQueue_h
#define pres_readerQueue_UnkeyedReaderQueue_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "osapi/hash/Hash.h"
#include "osapi/utility/Time.h"
#include "pres/readerQueue/GroupSampleList.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/readerQueue/ReaderQueueListener.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/WeakReference.h"

/* Most query-condition filter slots: the slots are addressed by 32-bit masks. */
#define PRES_PS_READER_QUEUE_QUERY_FILTER_MAX 32
/* Largest sample signature kept from inline QoS (parameter 0x8019). */
#define PRES_PS_READER_QUEUE_SAMPLE_SIGNATURE_MAX 256

/* Lost and rejected reasons reported to the service. */
#define PRES_PS_READER_QUEUE_REASON_NONE 0
#define PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES 2
#define PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES_PER_WRITER 4
#define PRES_PS_READER_QUEUE_LOST_INCOMPLETE_COHERENT_SET 4
#define PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES_PER_WRITER 6
#define PRES_PS_READER_QUEUE_REJECTED_DECODE 6
#define PRES_PS_READER_QUEUE_LOST_VIRTUAL_WRITER_LIMIT 7
#define PRES_PS_READER_QUEUE_LOST_VIRTUAL_SAMPLE_LIMIT 8
#define PRES_PS_READER_QUEUE_LOST_INDEX 11
#define PRES_PS_READER_QUEUE_LOST_DESERIALIZE 13
#define PRES_PS_READER_QUEUE_LOST_DECODE 14
#define PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES 16

/* Failure reasons of getQueueEntry. */
#define PRES_PS_READER_QUEUE_ENTRY_LIMIT 1
#define PRES_PS_READER_QUEUE_ENTRY_NO_MEMORY 2

/* Flags of a received sample (PRESPsReaderQueueReceivedSample::sample.flags). */
#define PRES_PS_READER_QUEUE_RECEIVED_LITTLE_ENDIAN 0x01
#define PRES_PS_READER_QUEUE_RECEIVED_INLINE_QOS 0x02
#define PRES_PS_READER_QUEUE_RECEIVED_DATA 0x04

/* Bits of PRESPsReaderQueueEntry::inlineQosFlags. */
#define PRES_PS_READER_QUEUE_QOS_DURABILITY 0x0001u
#define PRES_PS_READER_QUEUE_QOS_PRESENTATION 0x0002u
#define PRES_PS_READER_QUEUE_QOS_DEADLINE 0x0004u
#define PRES_PS_READER_QUEUE_QOS_LATENCY_BUDGET 0x0008u
#define PRES_PS_READER_QUEUE_QOS_OWNERSHIP 0x0010u
#define PRES_PS_READER_QUEUE_QOS_OWNERSHIP_STRENGTH 0x0020u
#define PRES_PS_READER_QUEUE_QOS_LIVELINESS 0x0040u
#define PRES_PS_READER_QUEUE_QOS_PARTITION 0x0080u
#define PRES_PS_READER_QUEUE_QOS_RELIABILITY 0x0100u
#define PRES_PS_READER_QUEUE_QOS_TRANSPORT_PRIORITY 0x0200u
#define PRES_PS_READER_QUEUE_QOS_LIFESPAN 0x0400u
#define PRES_PS_READER_QUEUE_QOS_DESTINATION_ORDER 0x0800u
#define PRES_PS_READER_QUEUE_QOS_COHERENT_SET 0x1000u
#define PRES_PS_READER_QUEUE_QOS_CONTENT_FILTER_INFO 0x2000u
#define PRES_PS_READER_QUEUE_QOS_GROUP_COHERENT_SET 0x4000u

/* Sample status flag of an accepted writer-removed batch sample. */
#define PRES_PS_READER_QUEUE_STATUS_WRITER_REMOVED 0x20u

/* Type plug-in kinds whose samples may be the serialized data itself. */
#define PRES_PS_READER_QUEUE_PLUGIN_KIND_FLAT_DATA 0x4644
#define PRES_PS_READER_QUEUE_PLUGIN_KIND_DYNAMIC 0x44594E
/* userSampleHandle of a zero-copy sample (see storeSampleData). */
#define PRES_PS_READER_QUEUE_HANDLE_ZERO_COPY 2

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct ORXClock;
struct PRESTypePlugin;
struct PRESPsReaderQueue;
struct PRESPsReaderQueueEntry;
struct PRESPsReaderQueueSample;
struct PRESPsReaderQueueRemoteWriterQueue;
struct VRAKFastBufferPool;
struct VRAKWorker;

/* ---- Creation property ------------------------------------------------------------ */
struct PRESPsReaderQueueReaderDataLifecycle {
    struct ORXNtpTime autopurgeNoWriterSamplesDelay;
    struct ORXNtpTime autopurgeDisposedSamplesDelay;
    struct ORXNtpTime autopurgeDisposedInstancesDelay; /* not used by this queue */
    struct ORXNtpTime autopurgeNoWriterInstancesDelay; /* not used by this queue */
};

struct PRESPsReaderQueueChildProperty {
    struct MIGRtpsGuid readerGuid;
    int32_t initialSamples;
    int32_t maxSamples; /* -1 unlimited; counts reservations */
    int32_t sampleAllocationIncrement;
    int32_t maxSamplesPerRemoteWriter; /* -1 unlimited */
    int32_t initialInfos;
    int32_t maxInfos;
    int32_t infoAllocationIncrement;
    int32_t initialLoans;
    int32_t maxLoans;
    int32_t loanAllocationIncrement;
    int32_t maxSamplesPerRead;
    int32_t maxQueryConditionFilters; /* 0 .. PRES_PS_READER_QUEUE_QUERY_FILTER_MAX */
    int32_t accessScope;              /* 2 or more: group scope */
    int32_t coherentAccess;
    int32_t dropIncompleteCoherentSets;
    struct ORXNtpTime deadlinePeriod;
    int32_t ownershipKind; /* 1 exclusive */
    int32_t virtualOwnership;
    int32_t destinationOrderKind; /* 1 by source timestamp */
    struct ORXNtpTime sourceTimestampTolerance;
    struct ORXNtpTime minimumSeparation;
    int32_t historyKind; /* 0 keep last */
    int32_t historyDepth;
    struct PRESPsReaderQueueReaderDataLifecycle readerDataLifecycle;
    int32_t durabilityKind;
    int32_t durabilityDirect;
    int32_t appAckWriterMode;
    int64_t serializedDeserializeOption;
    int32_t restoreBySourceTimestamp;
    int32_t durableWritersBestEffort;
    int32_t ackResponseDataEnabled;
    struct ORXNtpTime ackResponseKeepDuration;
    int32_t samplesPerAppAck;
    int32_t computeSampleHash;
    int32_t sampleSignature;
    const char *topicName; /* the queue's copy is its own; "unknown" when null */
    const char *typeName;
    uint8_t dataRepresentationBits;
    int32_t acceptWriterRemovedBatchSamples;
    int32_t logWriterRemovedBatchSamples;
    int32_t generateNotAliveNoWritersSample;
};

struct PRESPsReaderQueueProperty {
    struct PRESReaderQueueProperty base;
    struct PRESPsReaderQueueChildProperty childProperty;
    /* The settings of an own virtual writer list (used when the queue needs
     * one and no group list is given); its access scope, reliability and
     * acknowledgment kinds and virtual-writer mode are taken from the queue. */
    struct PRESReaderQueueVirtualWriterListProperty virtualWriterListProperty;
    struct PRESReaderQueueVirtualReaderPersistence virtualReaderPersistence;
};

/* ---- Filters ------------------------------------------------------------------------ */
/* Evaluates the serialized sample at stream (positioned after the
 * encapsulation header, in the sample's byte order): *passes 1 when the
 * sample passes. 0 when the sample cannot be evaluated. */
typedef int32_t (*PRESPsReaderQueueEvaluateSerializedFnc)(void *param, int32_t *passes, struct ORXCdrStream *stream,
                                                          const struct PRESPsReaderQueueSample *sample);

/* The reader's content filter as the queue sees it. The filter runs on
 * serialized data when evaluateSerialized is set. */
/* Evaluates a deserialized sample (userSample): *passes 1 when it passes.
 * 0 when the sample cannot be evaluated. */
typedef int32_t (*PRESPsReaderQueueEvaluateSampleFnc)(void *param, int32_t *passes, const void *userSample,
                                                      const struct PRESPsReaderQueueSample *sample);

struct PRESPsReaderQueueContentFilter {
    int32_t hasFilterExpression; /* PID_CONTENT_FILTER_INFO is checked only then */
    struct PRESReaderQueueFilterSignatures signatures;
    PRESPsReaderQueueEvaluateSerializedFnc evaluateSerialized;
    void *evaluateParam;
    /* At commit, with a filter expression: the samples the serialized
     * evaluation did not judge (no serialized evaluator, or data in
     * encapsulation 0xC000 or 0xC001) are evaluated deserialized; those
     * filtered out are removed and counted as content-filtered, and an
     * evaluation failure drops the entry. Null: they pass. */
    PRESPsReaderQueueEvaluateSampleFnc evaluateSample;
};

/* A content filter's evaluation: (filter argument, user data, filter data,
 * the user sample or a stream on the serialized data, the filter sample
 * information, a PRESFilterSampleInfo) -> non-zero when the sample passes. */
typedef int32_t (*PRESPsReaderQueueFilterEvaluateFnc)(int32_t filterArgument, void *userData, void *filterData,
                                                      const void *sample, const void *sampleInfo);

/* One query-condition filter slot. */
struct PRESPsReaderQueueQueryConditionContentFilterEntry {
    PRESPsReaderQueueEvaluateSerializedFnc evaluateSerialized; /* null: not compiled */
    void *evaluateParam;
    struct VRAKInlineList members; /* PRESPsReaderQueueSampleFilterMemberNode::filterNode */
    int32_t readCount;
    int32_t notReadCount;
    /* The content filter installed by PRESPsReaderQueue_addQueryConditionFilter
     * (UnkeyedReaderQueueQueryFilter.h); evaluateSerialized then runs it. */
    int32_t filterArgument;
    void *filterData;
    PRESPsReaderQueueFilterEvaluateFnc evaluateSample;           /* on the user sample */
    PRESPsReaderQueueFilterEvaluateFnc evaluateSerializedSample; /* on a stream after the encapsulation */
    void *userData;
    int32_t evaluateOnSerialized;
    int32_t slotSetting;
};

/* ---- Records drawn from the pools ---------------------------------------------------------- */
struct PRESPsReaderQueueSampleFilterMemberNode {
    struct VRAKInlineListNode filterNode; /* in the filter's members; first member */
    struct VRAKInlineListNode sampleNode; /* in the sample's filterMemberNodes */
    struct PRESPsReaderQueueSample *sample;
    int32_t filterIndex;
};

struct PRESPsReaderQueueSampleSignature {
    int32_t length;
    uint8_t value[PRES_PS_READER_QUEUE_SAMPLE_SIGNATURE_MAX];
};

/* A further acknowledgement a sample owes when it is handed back: a
 * duplicate of it that arrived through another virtual writer. */
struct PRESPsReaderQueueExtraAck {
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    struct VRAKSequenceNumber sn;
};

struct PRESPsReaderQueueSample {
    struct PRESPsReaderQueueSample *sampleListNext; /* in the entry's sample list */
    struct PRESPsReaderQueueSample *sampleListPrev;
    uint32_t statusFlags;
    int32_t topicQuerySampleCount; /* -1 none */
    struct VRAKSequenceNumber sn;
    struct VRAKSequenceNumber virtualSn;
    struct MIGRtpsGuid virtualWriterGuid;
    struct MIGRtpsGuid relatedGuid;
    struct VRAKSequenceNumber relatedSn; /* -1 none */
    void *userSample;
    int64_t userSampleHandle;
    int32_t ownsUserSample;
    int32_t noData;
    struct ORXNtpTime sourceTimestamp;
    int32_t sourceTimestampValid;
    int32_t loanCount;
    int32_t taken;
    int32_t persisted;
    int32_t extraAckCount;       /* used entries of extraAcks */
    int32_t sampleState;         /* 2 NOT_READ, 1 READ */
    int32_t contentFilterResult; /* 0 not evaluated, 1 passes, 2 filtered out */
    uint32_t queryFilterPassMask;
    struct VRAKInlineList filterMemberNodes;
    int32_t serializedLength;
    int64_t dataPosition; /* offset in sampleStream of deferred data */
    struct MIGRtpsGuid relatedReaderGuid;
    struct MIGRtpsGuid relatedSourceGuid;
    struct MIGRtpsGuid sourceGuid;
    int64_t epoch;
    struct PRESPsReaderQueueEntry *entry;
    int32_t duplicate; /* set while storing: a virtual-writer duplicate */
    /* A zero-copy sample's receive buffer (from the base's receive buffer
     * pool), or null; see PRESPsReaderQueueReceivedSample::receiveBuffer. */
    void *receiveBuffer;
    /* A fresh sample (urqClearSample) has every field before it zero,
     * and of the hash only the length and flags, as its value is read only
     * up to the length. */
    struct ORXOsapiHash hash;
    /* Read only below extraAckCount, so not cleared either. */
    struct PRESPsReaderQueueExtraAck extraAcks[5];
};

struct PRESPsReaderQueueEntry {
    struct PRESPsReaderQueueEntry *entryListNext; /* in the temporary entry list */
    struct PRESPsReaderQueueEntry *entryListPrev;
    struct VRAKSequenceNumber writerSn;
    int32_t batchOrdinal;
    struct VRAKSequenceNumber originalWriterSn; /* zero: none */
    struct PRESPsReaderQueueSample *sampleListHead;
    struct PRESPsReaderQueueSample *sampleListTail;
    int32_t sampleCount;
    int32_t ownershipStrength;
    struct VRAKSequenceNumber receptionSn;
    int32_t topicQueryOfOtherReader;
    struct ORXNtpTime receptionTimestamp;
    struct ORXNtpTime arrivalTime;
    int32_t directedToThisReader;
    int32_t coherentSetState;
    struct MIGRtpsGuid writerGuid;
    struct MIGRtpsGuid writerVirtualGuid;
    struct MIGRtpsGuid originalWriterGuid;
    int32_t writerInfoSet;
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    struct MIGRtpsGuid relatedSampleIdentityGuid;
    int32_t readCount;
    int32_t disposedGenerationCount;
    int32_t noWritersGenerationCount;
    int32_t loanCount;
    int32_t contentFilterSignatureResult;
    int32_t removedFromPolled;
    uint32_t inlineQosFlags;
    int32_t autoAcknowledge;
    /* The sending writer's own virtual writer, kept with autoAcknowledge
     * (virtual writers live as long as their list) */
    struct PRESReaderQueueVirtualWriter *ownVirtualWriter;
    struct MIGRtpsGuid relatedReaderGuid;
    struct MIGRtpsGuid relatedSourceGuid;
    struct MIGRtpsGuid sourceGuid;
    struct PRESPsReaderQueueSampleSignature *sampleSignature;
    uint64_t queryFilterGeneration;
    /* A fresh entry (getQueueEntry) has every field up to this one's hash
     * zero; every field after it is set there by name. */
    struct PRESPsReaderQueueSample firstSample;
    struct ORXNtpTime lifespan;
    struct ORXNtpTime expirationTime;
    struct VRAKSequenceNumber coherentSetSn; /* -1 none */
    struct VRAKSequenceNumber groupCoherentSetSn;
    struct VRAKSequenceNumber endGroupCoherentSetSn;
    int32_t endCoherentSetSampleCount;
    struct VRAKSequenceNumber relatedSampleIdentitySn;
    int32_t encapsulationId; /* -1 until known */
    struct PRESReaderQueueGroupSampleNode groupSampleNode;
    int32_t *currentSampleState;
    int32_t *viewState;
    int32_t *instanceState;
    struct PRESPsReaderQueueEntry *polledNext;
    struct PRESPsReaderQueueEntry *polledPrev;
    struct PRESPsReaderQueueRemoteWriterQueue *remoteWriterQueue;
    struct PRESPsReaderQueue *queue;
};

/* The temporary list of entries made while one message is stored. */
struct PRESPsReaderQueueEntryList {
    struct PRESPsReaderQueueEntry *head;
    struct PRESPsReaderQueueEntry *tail;
    int32_t count;
};

/* Longest writer name kept inside the remote-writer queue. */
#define PRES_PS_READER_QUEUE_INLINE_NAME_MAX 64

/* The reliability record of a remote writer: its first word is the kind
 * (1 best effort, 2 reliable); the rest is the caller's. */
struct PRESPsReaderQueueWriterReliability {
    int32_t kind;
    uint8_t more[12];
};

/* The writer's settings as the service gives them (kept, not read). */
struct PRESPsReaderQueueWriterSettings {
    uint8_t bytes[88];
};

/* The queue's record of one matched remote writer. */
struct PRESPsReaderQueueRemoteWriterQueue {
    struct VRAKInlineListNode appAckPendingNode;         /* in the queue's appAckPendingList */
    void *appAckState;                                   /* null: no application acknowledgement kept */
    struct PRESReaderQueueRemoteWriterIdentity identity; /* vendor id and product version */
    struct VRAKSkiplist entryList;                       /* received entries not yet committed, by writerSn */
    struct MIGRtpsGuid writerGuid;
    struct MIGRtpsGuid writerVirtualGuid;
    struct ORXNtpTime lifespan;
    int32_t ownershipStrength; /* of its last sample; 0x80000000 none */
    int32_t reservedCount;
    int32_t samplesInList;
    struct VRAKSequenceNumber firstUncommittedSn;
    struct VRAKSequenceNumber coherenceMark;
    struct VRAKSequenceNumber lastEndedCoherentSetSn;
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    struct PRESReaderQueueVirtualWriter *secondVirtualWriter;
    struct PRESPsReaderQueueWriterSettings settings;
    struct PRESPsReaderQueueWriterReliability reliability;
    int32_t kind;
    const char *name; /* nameBuffer, a heap copy, or null */
    int32_t largestBatch;
    int32_t exempt; /* not counted against the maximum of remote writers */
    int32_t virtualQueueCount;
    int32_t bestEffort;
    int32_t autopurgeVirtualGuid;
    int32_t sourceTimestampWarned;
    struct VRAKSequenceNumber highestReceivedSn;
    struct VRAKSequenceNumber lastLocalSn;
    int32_t alive;
    struct PRESPsReaderQueueRemoteWriterQueue *next; /* in the queue's remote-writer queues */
    struct PRESPsReaderQueueRemoteWriterQueue *prev;
    char nameBuffer[PRES_PS_READER_QUEUE_INLINE_NAME_MAX + 1];
    struct PRESPsReaderQueue *queue;
    int32_t excludedFromOwnership;
};

/* ---- Received and local samples ------------------------------------------------------- */
/* A received DATA or DATA_BATCH message as the reader service hands it on.
 * sample (the protocol's, only read): sn is the DATA sequence number;
 * inlineQos/inlineQosLength the inline QoS; flags
 * PRES_PS_READER_QUEUE_RECEIVED_*; hasSourceTimestamp bit 0 with
 * sourceTimestamp; batchSampleCount, batchLastSnOffset and batchSampleInfo
 * for a batch; writerGuid the GUID it came from. Its dataBuffer is not read:
 * data is the serialized data (of the whole batch) the queues take, which
 * their decoding replaces while it stores and gives back after. */
struct PRESPsReaderQueueReceivedSample {
    const struct MIGGeneratorSample *sample;
    struct VRAKBuffer data;
    struct VRAKSequenceNumber firstSampleSn; /* of the first sample (equals sample.sn for DATA) */
    struct VRAKSequenceNumber coherentSetSn; /* -1 none; written by the inline-QoS reading */
    struct VRAKSequenceNumber groupCoherentSetSn;
    struct MIGRtpsGuid destinationGuid; /* of a directed write; zero: none */
    /* Zero copy (type plug-in kinds PRES_PS_READER_QUEUE_PLUGIN_KIND_*):
     * with keepData set and receiveBuffer the receive-pool buffer that holds
     * the data, a single (non-batch) sample whose data was not replaced by
     * decoding keeps the buffer: its user sample is the serialized data and
     * the queue takes the buffer over, clearing receiveBuffer. The buffer
     * then stays with the sample until the queue gives the sample back
     * (taken and finished, pruned, or refused), when the queue returns it to
     * the receive buffer pool itself. When receiveBuffer is still set after
     * the call, the buffer remains the caller's to return to the transport. */
    int32_t keepData;
    void *receiveBuffer;
};

struct PRESPsReaderQueueLocalSample {
    uint8_t originalWriterGuid[16]; /* network order; zero: none */
    struct VRAKSequenceNumber originalWriterSn;
    uint8_t relatedSampleIdentityGuid[16];
    struct VRAKSequenceNumber relatedSampleIdentitySn;
    uint8_t sourceGuid[16];
    uint8_t relatedSourceGuid[16];
    uint8_t relatedReaderGuid[16];
    uint32_t statusFlags;
    int32_t sourceTimestampSec;
    uint32_t sourceTimestampNanosec;
    int32_t hasSourceTimestamp;
    struct VRAKSequenceNumber sn; /* -1: the next after the writer's lastLocalSn */
    const void *data;             /* null: no data */
};

/* Counters of the reader's cache status that the queue keeps (the base
 * record's cache status mirrors the first two). */
struct PRESPsReaderQueueCacheCounters {
    int64_t sampleCount;
    int64_t sampleCountPeak;
    int64_t unused;
    int64_t contentFilteredCount;
    int64_t timeFilteredCount;
    int64_t olderSourceTimestampCount;
    int64_t toleranceCount;
    int64_t ownershipCount;
    int64_t expiredCount;
    int64_t duplicateCount;
    int64_t pushedOutCount;
    int64_t writerRemovedCount;
    int64_t deserializationFlagCount;
};

/* Slots of the infoListener record given at creation (either may be null). */
struct PRESPsReaderQueueInfoListener {
    int32_t (*initializeInfo)(void *info, void *userData, void *poolParam1, void *poolParam2);
    void (*finalizeInfo)(void *info, void *userData, void *poolParam1, void *poolParam2);
    void *userData;
};

/* A time as sample infos carry it: seconds and nanoseconds. */
struct PRESSampleInfoTime {
    int64_t sec;
    uint32_t nanosec;
};

/* An instance or publication handle: key hash, its length, valid flag. */
struct PRESSampleInfoHandle {
    uint8_t keyHash[16];
    uint32_t length;
    int32_t valid;
};

/* What the application learns about one sample it reads. GUIDs are in
 * network byte order. */
struct PRESSampleInfo {
    int32_t sampleState;                       /* 1 READ, 2 NOT_READ (before this read) */
    int32_t viewState;                         /* 1 NEW, 2 NOT_NEW */
    int32_t instanceState;                     /* 1 ALIVE, 2 NOT_ALIVE_DISPOSED, 4 NOT_ALIVE_NO_WRITERS */
    struct PRESSampleInfoTime sourceTimestamp; /* {-1, 0xFFFFFFFF}: none */
    struct PRESSampleInfoHandle instanceHandle;
    struct PRESSampleInfoHandle publicationHandle;
    int32_t disposedGenerationCount;
    int32_t noWritersGenerationCount;
    int32_t sampleRank;
    int32_t generationRank;
    int32_t absoluteGenerationRank;
    uint8_t validData;
    struct PRESSampleInfoTime receptionTimestamp;
    struct VRAKSequenceNumber publicationSn;
    struct VRAKSequenceNumber receptionSn;
    uint8_t publicationVirtualGuid[16];
    struct VRAKSequenceNumber publicationVirtualSn;
    uint8_t originalPublicationVirtualGuid[16];
    struct VRAKSequenceNumber originalPublicationVirtualSn;
    uint8_t relatedOriginalPublicationVirtualGuid[16];
    struct VRAKSequenceNumber relatedOriginalPublicationVirtualSn;
    int32_t flag;
    uint8_t sourceGuid[16];
    uint8_t relatedSourceGuid[16];
    uint8_t relatedSubscriptionGuid[16];
    uint8_t topicQueryGuid[16];
    struct ORXOsapiHash sampleHash;
    struct PRESPsReaderQueueSampleSignature *sampleSignature;
    uint16_t encapsulationId;
    int64_t epoch;
    struct PRESReaderQueueCoherentSetInfo *coherentSetInfo; /* null: none */
};

/* What a read fills in each sample info: every field. */
#define PRES_READ_INFO_ALL 0
/* Only sampleState, viewState, instanceState, instanceHandle,
 * sourceTimestamp, validData, publicationSn, the generation counts and the
 * ranks (and coherentSetInfo null) are filled for a received sample; the
 * other fields of the info hold unspecified values. The not-alive
 * pseudo-sample and a keyed reader's samples still get every field. */
#define PRES_READ_INFO_BRIEF 1

/* A loaned sample info (the queue's pool record): the application's info,
 * the extension slot of the info listener, and the loan bookkeeping. */
struct PRESLoanedSampleInfo {
    struct PRESSampleInfo info;
    void *extension;    /* handed to the info listener */
    void *loanedSample; /* the owner's sample record; null for the not-alive pseudo-sample */
    void *owner;        /* the queue or collator that loaned it */
};

/* ---- The queue ---------------------------------------------------------------------- */
/* The change a commit made to a queue, gathered while the queue is in a
 * changed-queue list (with group access scope, the committing queue's
 * changedQueueList, for the publication/subscription service). */
struct PRESPsReaderQueueChangeNotice {
    struct VRAKInlineListNode node; /* in a changed-queue list */
    int32_t newData;
    int32_t lostCount;
    int32_t lostReason;
    int32_t rejectedCount;
    int32_t rejectedReason;
    uint8_t keyHash[16];
    int32_t keyHashLength;
    uint32_t stateMask;
    uint32_t queryConditionChangeMask;
    uint32_t queryFilterStateMasks[PRES_PS_READER_QUEUE_QUERY_FILTER_MAX];
    void *reader;
};

struct PRESPsReaderQueue {
    struct PRESReaderQueue base;
    struct PRESPsReaderQueueChangeNotice changeNotice;
    struct VRAKSkiplistDescription skiplistDescription;
    int32_t skiplistDescriptionMade;
    struct PRESPsReaderQueueEntry *polledHead;
    struct PRESPsReaderQueueEntry *polledTail;
    int32_t polledSampleCount;
    int32_t outstandingLoanCount;
    struct PRESPsReaderQueueEntry *firstUnreadEntry;
    struct VRAKFastBufferPool *entryPool;
    struct VRAKFastBufferPool *sampleSignaturePool;
    struct VRAKFastBufferPool *samplePool;
    int32_t sampleCount;
    int32_t maxSamples;
    int32_t reservedSampleCount;
    struct VRAKFastBufferPool *remoteWriterPool;
    struct PRESPsReaderQueueRemoteWriterQueue *remoteWriterQueueFirst;
    struct PRESPsReaderQueueRemoteWriterQueue *remoteWriterQueueLast;
    struct VRAKInlineList appAckPendingList;
    struct VRAKFastBufferPool *coherentSetInfoPool;
    struct VRAKFastBufferPool *infoPool;
    struct VRAKFastBufferPool *ptrArrayPool;
    struct ORXCdrStream *sampleStream;
    struct ORXCdrStream *batchSampleInfoStream;
    void *typePluginEndpointData;
    void *sharedSample;
    struct PRESPsReaderQueueChildProperty childProperty;
    uint8_t instanceHandle[24];
    int32_t aliveRemoteWriterCount;
    int32_t expirationNeeded;
    int32_t viewState;
    int32_t instanceState;
    int32_t readEntryCount;
    int32_t unreadEntryCount;
    uint32_t activeQueryFilterMask;
    uint64_t queryFilterGeneration;
    struct PRESPsReaderQueueQueryConditionContentFilterEntry *queryConditionFilters;
    struct VRAKFastBufferPool *sampleFilterMemberNodePool;
    int32_t disposedGenerationCount;
    int32_t noWritersGenerationCount;
    struct VRAKSequenceNumber receptionSnCounter;
    int32_t notAliveSamplePending;
    struct PRESReaderQueueGroupSampleNode virtualReaderNode;
    int32_t notAliveSampleState;
    struct MIGRtpsGuid notAliveWriterGuid;
    struct MIGRtpsGuid notAliveWriterVirtualGuid;
    int32_t notAliveWriterKnown;
    struct ORXNtpTime notAliveExpirationTime;
    struct VRAKSequenceNumber notAliveReceptionSn;
    struct ORXNtpTime lastAcceptedTime;
    struct ORXNtpTime lastDataReceptionTime;
    struct ORXNtpTime instanceStateChangeTime;
    struct ORXNtpTime notAliveReceptionTime;
    struct ORXNtpTime lastSourceTimestamp;
    struct MIGRtpsGuid ownerGuid;
    struct MIGRtpsGuid ownerVirtualGuid;
    struct MIGRtpsGuid lastWriterVirtualGuid;
    int32_t ownerStrength;
    int32_t deadlineFinite;
    int32_t enabled;
    const struct PRESPsReaderQueueContentFilter *contentFilter;
    struct ORXClock *clock;
    const struct PRESPsReaderQueueInfoListener *infoListener;
    struct PRESReaderQueueVirtualWriterList *virtualWriterList;
    struct PRESReaderQueueVirtualReader *virtualReader;
    int32_t ownsVirtualWriterList;
    int32_t largestBatch;
    int32_t virtualWriterListenerSet;
    struct PRESReaderQueueListener virtualWriterListener;
    void *virtualWriterListenerData;
    void *reader;
    struct VRAKInlineList changedQueueList;
    struct PRESReaderQueueIndexManager *indexManager;
    int32_t indexConditionCount;
    int32_t indexCount;
    int32_t computeSampleHash;
    int32_t batchReservationSeen;
    struct PRESPsReaderQueueCacheCounters counters;
    int32_t builtinLengthLimit; /* the largest sample this reader accepts */
    int32_t remoteWriterCount;  /* counted (not exempt) remote writers */
    int32_t remoteWriterCountPeak;
};

/* Resources of PRESPsReaderQueue_new that the queue does not own. */
struct PRESPsReaderQueueResources {
    struct VRAKFastBufferPool *receiveBufferPool;
    const struct PRESReaderQueueListener *virtualWriterListener; /* may be null */
    void *virtualWriterListenerData;
    const struct PRESTypePlugin *typePlugin;
    void *typePluginEndpointData;
    struct ORXClock *clock;
    const struct PRESPsReaderQueueContentFilter *contentFilter; /* may be null */
    const struct PRESPsReaderQueueInfoListener *infoListener;   /* may be null */
    void *durableStateContext; /* the durable state database (const struct PRESReaderStateDatabase *), or null */
    struct PRESReaderQueueVirtualWriterList *groupVirtualWriterList; /* the subscriber's, or null */
    void *reader;
};

/* ---- Lifecycle ------------------------------------------------------------------------ */
/* Copies source into destination with its own copies of the two names
 * ("unknown" for a null one). 1 on success; on failure nothing is kept. */
ORXDllExport int32_t PRESPsReaderQueueChildProperty_copy(struct PRESPsReaderQueueChildProperty *destination,
                                                         const struct PRESPsReaderQueueChildProperty *source)
    ORX_NOEXCEPT;

/* A queue, or null (logged; nothing is left behind). A property with more
 * than PRES_PS_READER_QUEUE_QUERY_FILTER_MAX query-condition filters is
 * refused. The pointer-array pool's maximum, 3 x maxLoans, is computed in
 * 64 bits and taken as unlimited when it does not fit a 32-bit count. */
ORXDllExport struct PRESPsReaderQueue *PRESPsReaderQueue_new(const struct PRESPsReaderQueueProperty *property,
                                                             const struct PRESPsReaderQueueResources *resources,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first call sets enabled and stores now as the last data reception
 * time; later calls do nothing. */
ORXDllExport void PRESPsReaderQueue_enable(struct PRESPsReaderQueue *queue, const struct ORXNtpTime *now) ORX_NOEXCEPT;
/* Accepts null. */
ORXDllExport void PRESPsReaderQueue_preDelete(struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;
/* Accepts null and a half-built queue. */
ORXDllExport void PRESPsReaderQueue_delete(struct PRESPsReaderQueue *queue, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReaderQueue *
PRESPsReaderQueueRemoteWriterQueue_getReaderQueue(const struct PRESPsReaderQueueRemoteWriterQueue *rwq) ORX_NOEXCEPT;

/* ---- Entries --------------------------------------------------------------------------- */
/* An initialised entry, or null with *failReason PRES_PS_READER_QUEUE_ENTRY_*.
 * withFirstSample: the embedded sample is linked (counted in sampleCount);
 * ownUserSample: it has its own user sample (from the type plug-in when
 * fromPlugin), else it shows the shared sample. */
ORXDllExport struct PRESPsReaderQueueEntry *
PRESPsReaderQueue_getQueueEntry(struct PRESPsReaderQueue *queue, int32_t *failReason, int32_t withFirstSample,
                                int32_t ownUserSample, int32_t fromPlugin, int32_t checkLimit) ORX_NOEXCEPT;
/* Gives the entry with all its samples back (it must be out of every list
 * but the temporary one, which the caller unlinks). */
ORXDllExport void PRESPsReaderQueue_returnQueueEntry(struct PRESPsReaderQueue *queue,
                                                     struct PRESPsReaderQueueEntry *entry,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives one sample of entry back (unlinking it from the entry). A sample
 * of an entry committed with application acknowledgement that is given back
 * unread (expired, pushed out, purged) is acknowledged first: the writer
 * does not wait for a sample the application will never see. */
ORXDllExport void PRESPsReaderQueue_returnQueueSample(struct PRESPsReaderQueue *queue,
                                                      struct PRESPsReaderQueueEntry *entry,
                                                      struct PRESPsReaderQueueSample *sample,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Returns every entry of list, first taking it out of rwq's entry list when
 * rwq is given; the list is left empty. */
ORXDllExport void PRESPsReaderQueue_returnEntryList(struct PRESPsReaderQueue *queue,
                                                    struct PRESPsReaderQueueEntryList *list,
                                                    struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Storing a message ------------------------------------------------------------------ */
/* The arguments of storeSampleToEntry. */
struct PRESPsReaderQueueStoreParams {
    struct PRESPsReaderQueueRemoteWriterQueue *remoteWriterQueue; /* null: anonymous */
    struct PRESPsReaderQueueReceivedSample *receivedSample;       /* one of these two */
    const struct PRESPsReaderQueueLocalSample *localSample;
    int32_t ownershipStrength;
    int32_t isBatch;
    int32_t checkVirtualWriters;
    int32_t makeNewEntries; /* 0: walk the entries of a previous call */
    int32_t deserialize;
    int32_t allowGuidPrefixMismatch;
    void *participant;
};

/* The results of storeSampleToEntry. */
struct PRESPsReaderQueueStoreResult {
    int32_t failReason; /* 3 on failure (queue reasons of the base) */
    int32_t keptCount;
    int32_t deserializationFailures;
    int32_t lostReason; /* 13 when a sample was dropped for its data */
};

/* Stores one received message (or local sample) into entries appended to
 * list: 1 on success (the entries made are in list; a message whose samples
 * were all dropped leaves it empty), 0 on failure (list returned, logged).
 * With a batch, a sample info whose lengths do not fit the batch ends the
 * batch as corrupt (lost reason 13), keeping the samples read before it. */
ORXDllExport int32_t PRESPsReaderQueue_storeSampleToEntry(struct PRESPsReaderQueue *queue,
                                                          struct PRESPsReaderQueueStoreResult *result,
                                                          struct PRESPsReaderQueueEntryList *list,
                                                          const struct PRESPsReaderQueueStoreParams *params,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the message may be kept, 0 when it must be dropped. */
ORXDllExport int32_t PRESPsReaderQueue_storeInlineQos(struct PRESPsReaderQueue *queue,
                                                      struct PRESPsReaderQueueEntry *entry,
                                                      struct PRESPsReaderQueueReceivedSample *receivedSample,
                                                      const struct PRESPsReaderQueueLocalSample *localSample,
                                                      struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                      int32_t allowGuidPrefixMismatch,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Remote-writer queues and maintenance (UnkeyedReaderQueueRemoteWriter.cpp) ---- */
/* Failure codes of getRemoteWriterQueue. */
#define PRES_PS_READER_QUEUE_RWQ_FAILED 1
#define PRES_PS_READER_QUEUE_RWQ_LIMIT 3
/* Words of the query-condition state vector: the change mask, then one
 * state mask per filter slot. */
#define PRES_PS_READER_QUEUE_QUERY_STATE_WORDS (1 + PRES_PS_READER_QUEUE_QUERY_FILTER_MAX)

/* What the service knows of a matched remote writer. */
struct PRESPsReaderQueueRemoteWriterParams {
    struct MIGRtpsGuid writerGuid;
    struct MIGRtpsGuid virtualGuid;       /* zero: the writer GUID */
    struct MIGRtpsGuid secondVirtualGuid; /* zero: the virtual GUID */
    struct ORXNtpTime lifespan;
    const struct PRESPsReaderQueueWriterSettings *settings;       /* may be null */
    const struct PRESPsReaderQueueWriterReliability *reliability; /* may be null: best effort */
    int32_t kind;
    const char *name;                                     /* may be null */
    const struct PRESTypePluginAttributeList *properties; /* may be null */
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    int32_t exempt;
};

/* A new remote-writer queue (alive, counted unless exempt), or null with
 * *failCode (may be null) PRES_PS_READER_QUEUE_RWQ_* and the queue as it was.
 * *restoredSn (may be null): with durable reader state and without
 * application acknowledgement, the last delivered number of the writer's
 * virtual writer (as restored); otherwise -1. */
ORXDllExport struct PRESPsReaderQueueRemoteWriterQueue *PRESPsReaderQueue_getRemoteWriterQueue(
    struct PRESPsReaderQueue *queue, int32_t *failCode, struct VRAKSequenceNumber *restoredSn,
    const struct PRESPsReaderQueueRemoteWriterParams *params, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes rwq: its never-committed entries are returned (releasing their
 * reservation; the READ and NOT_READ entry counts hold committed entries
 * only, so these entries lower neither), it stops being alive and leaves
 * the virtual writers. *stateMask receives the read-condition state;
 * queryStates (may be null) the query-condition changes. Returns 1 when the
 * instance became NOT_ALIVE_NO_WRITERS, else 0. */
ORXDllExport int32_t PRESPsReaderQueue_returnRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                                               struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                               uint32_t *stateMask, uint32_t *queryStates,
                                                               const struct ORXNtpTime *now,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReaderQueue_returnAllRemoteWriterQueues(struct PRESPsReaderQueue *queue,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReaderQueueRemoteWriterQueue *
PRESPsReaderQueue_findRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                        const struct MIGRtpsGuid *writerGuid) ORX_NOEXCEPT;
ORXDllExport void
PRESPsReaderQueue_activateRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                            struct PRESPsReaderQueueRemoteWriterQueue *rwq) ORX_NOEXCEPT;
/* As returnRemoteWriterQueue's liveliness part; 1 when the instance became
 * NOT_ALIVE_NO_WRITERS. */
ORXDllExport int32_t PRESPsReaderQueue_inactivateRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                                                   struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                                   uint32_t *stateMask, uint32_t *queryStates,
                                                                   const struct ORXNtpTime *now,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 when the deadline was missed (then counted from now); *next the next
 * deadline (infinite with an infinite period). Never 1 before enable. */
ORXDllExport int32_t PRESPsReaderQueue_checkDeadline(struct PRESPsReaderQueue *queue, struct ORXNtpTime *next,
                                                     const struct ORXNtpTime *now) ORX_NOEXCEPT;
ORXDllExport void
PRESPsReaderQueue_setContentFilterPolicy(struct PRESPsReaderQueue *queue,
                                         const struct PRESPsReaderQueueContentFilter *filter) ORX_NOEXCEPT;
ORXDllExport void PRESPsReaderQueue_setDeadlinePeriod(struct PRESPsReaderQueue *queue,
                                                      const struct ORXNtpTime *period) ORX_NOEXCEPT;
ORXDllExport void PRESPsReaderQueue_setMinimumSeparation(struct PRESPsReaderQueue *queue,
                                                         const struct ORXNtpTime *separation) ORX_NOEXCEPT;
/* Stores the four durations; returns the read-condition state. */
ORXDllExport uint32_t PRESPsReaderQueue_setReaderDataLifecycle(
    struct PRESPsReaderQueue *queue, const struct PRESPsReaderQueueReaderDataLifecycle *lifecycle,
    const struct ORXNtpTime *now, uint32_t *stateMask, uint32_t *queryStates, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The not-alive pseudo-sample (see the intake): *added 1 when one is now
 * pending. rwq (may be null) names the writer reported with it. One still
 * pending is replaced (its entry and filter counts given back first), so
 * a second call does not count it twice. */
ORXDllExport void PRESPsReaderQueue_addNotAliveSample(struct PRESPsReaderQueue *queue, int32_t *added,
                                                      struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                      uint32_t *queryStates,
                                                      const struct ORXNtpTime *arrivalTime) ORX_NOEXCEPT;
/* The 24-bit read-condition state of the queue: a bit per (stream kind,
 * instance state, view state, sample state) present. */
ORXDllExport uint32_t PRESPsReaderQueue_computeReadConditionState(const struct PRESPsReaderQueue *queue) ORX_NOEXCEPT;

/* ---- Two small helpers of other subsystems ---------------------------------------- */
/* The identity (pres/common) into stream: the GUID's 16 bytes as they are
 * (network order), then the
 * sequence number's halves, each aligned to 4, in the stream's order. 0
 * when the stream has no room (the stream may then hold part of it). */
ORXDllExport int32_t PRESSampleIdentity_serialize(void *endpointData, const struct PRESSampleIdentity *identity,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT;

struct PRESPsServiceSentKeyMaterialInfo {
    int32_t first;
    uint8_t bytes[12];
    struct VRAKSequenceNumber sn;
    struct VRAKWeakReference reference;
};

/* The order of the service's sent-key-material skiplist: first word
 * ascending, the 12 bytes ascending, the sequence number descending, the
 * weak reference. */
ORXDllExport int32_t PRESPsServiceSentKeyMaterialInfo_compare(const void *left, const void *right) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_UnkeyedReaderQueue_h */
