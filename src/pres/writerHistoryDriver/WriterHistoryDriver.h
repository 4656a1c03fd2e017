/* The writer-history driver: stands between one local data writer and the
 * writer-history plug-in that stores the writer's samples and instances.
 * The publication/subscription service creates one driver per local writer
 * when it enables the writer; the writer calls it for every write and
 * acknowledgement. The driver owns what depends on the data type and the
 * writer's QoS (serialization, compression, batching, filtering, security)
 * and installs a listener record in the plug-in so that the plug-in calls
 * back into it.
 *
 * Agreements with the callers (the publication/subscription service and the
 * writer):
 * - the service finds the plug-in with PRESPsWriterHistoryPluginList_lookupPlugin
 *   by the writer's "dds.data_writer.history.plugin_name" and hands it to _new;
 * - the opaque value of _new is the writer record's exclusive area; the driver
 *   passes it through to createHistory unread;
 * - the service context of _new is the service (facade) record; the driver
 *   stores it for batching with security and never frees it;
 * - failure reasons are the PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_* values
 *   below (16 and 18 are the write path's own; 0 is success).
 *
 * The driver takes no lock: the owner serialises every call for one writer
 * under the writer's exclusive area; the plug-in calls the listener slots
 * synchronously from inside the driver's own calls.
 *
 * The fields of batching, acknowledgement, filtering, historical data and
 * security that the later stages of the write path use all exist in the
 * record and are zero after creation unless a comment says otherwise.
 */
#ifndef pres_writerHistoryDriver_WriterHistoryDriver_h
#define pres_writerHistoryDriver_WriterHistoryDriver_h

#include <stdint.h>

#include "log/Export.h"
#include "log/common/Log.h"
#include "mig/rtps/Rtps.h"
#include "osapi/compression/Compression.h"
#include "osapi/utility/Time.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverConfig.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "writer_history/common/WriterHistoryTypes.h"

/* Failure reasons. */
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_NONE 0
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ERROR 1
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES 2
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES 3
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES 4
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_NOT_FOUND 5
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_KEY_HASH 6
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER 7
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_LIFESPAN_EXPIRED 8
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL 10
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_FULL 13
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL 15
/* The write path's own reasons: a sample refused by the writer-side
 * filters of every session, and a sample that cannot be encoded. */
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FILTERED 16
/* The same reason for a sample whose original writer's sequence number is
 * below the next one expected from that writer. */
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEQUENCE_OUT_OF_ORDER 16
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ENCODE 18
/* A batch whose data cannot be encoded when it is flushed. */
#define PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_ENCODE 17

/* Kind tag of a type plug-in record that writer-side filtering never
 * works on serialized data for. */
#define PRES_WRITER_HISTORY_DRIVER_NO_SERIALIZED_FILTER_KIND 0x561234

/* Stream settings of the per-session compression streams of a batch. */
#define PRES_WRITER_HISTORY_DRIVER_COMPRESSION_STREAM_CHUNK 16384
#define PRES_WRITER_HISTORY_DRIVER_COMPRESSION_STREAM_LEVEL 10

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct ORXClock;
struct ORXOsapiCompressionStreamHandle;
struct PRESSecurityInterceptor;
struct PRESSecurityGenericMessage;
struct PRESSequenceProperty;
struct PRESTypePlugin;
struct VRAKFastBufferPool;
struct VRAKPluggableMemoryAllocator;
struct VRAKWorker;
struct ZEPH_WriterHistory_Plugin;
struct ZEPH_WriterHistory_Sample;
struct PRESWriterHistoryDriverListener;
struct PRESWriterHistoryDriverWriteContext;

/* The owner's callbacks; every call passes the address of the driver's
 * listener record first and the address of its listener context. The
 * argument lists of the operations are fixed by the write, instance and
 * acknowledgement paths that call them. */
typedef void (*PRESWriterHistoryDriverListenerOperation)(void);

struct PRESWriterHistoryDriverListener {
    PRESWriterHistoryDriverListenerOperation onSampleRemoved;
    PRESWriterHistoryDriverListenerOperation onInstanceReplaced;
    PRESWriterHistoryDriverListenerOperation onApplicationAcknowledgement;
    PRESWriterHistoryDriverListenerOperation onDataRequest;
    PRESWriterHistoryDriverListenerOperation onDataReturn;
    PRESWriterHistoryDriverListenerOperation onNotify;
};

/* Owner data whose address accompanies every listener call. */
struct PRESWriterHistoryDriverListenerContext {
    void *words[5];
};

/* The security state the owner hands over at creation, copied whole. */
struct PRESWriterHistoryDriverSecurity {
    void *participant;  /* the security participant, or null */
    void *writerHandle; /* non-null exactly when the writer's payload is protected */
    struct VRAKBuffer decodeBuffer;
    int32_t submessageProtected;
    int32_t rtpsProtected;
    int32_t thirdProtection;
    int32_t reserved;
    /* How the driver reaches the security plug-in: the interceptor's
     * operations and the participant's key-revision depth. */
    const struct PRESSecurityInterceptor *interceptor;
    int32_t keyRevisionDepth;
    /* The security participant's key-revision values (read as they stand,
     * without a lock of the driver's); null when key revisions are off. */
    struct PRESWriterHistoryDriverKeyRevisions *keyRevisions;
    /* Gives the participant's next session epoch (each signature takes a
     * new one); null: epoch 0. */
    uint64_t (*increaseSessionEpoch)(void *participant);
    /* The security channel's generic-message records; null: none. */
    const struct PRESWriterHistoryDriverTokenChannel *tokenChannel;
};

/* Generic-message kinds of the security channel the driver takes. */
#define PRES_WHD_TOKEN_MESSAGE_KIND_WRITER 4
#define PRES_WHD_TOKEN_MESSAGE_KIND_KEY_REVISION 8

/* Where the driver takes the generic-message records that hold crypto
 * tokens: the participant's security channel. */
struct PRESWriterHistoryDriverTokenChannel {
    /* A record of kind; null when none can be had. */
    struct PRESSecurityGenericMessage *(*getMessage)(void *channel, int32_t kind, struct VRAKWorker *worker);
    /* Gives a record back, with the kind it was taken as. */
    void (*returnMessage)(void *channel, struct PRESSecurityGenericMessage *message, const char *typeName, int32_t kind,
                          struct VRAKWorker *worker);
    void *channel;
};

/* The security participant's key-revision values the driver reads. */
struct PRESWriterHistoryDriverKeyRevisions {
    int32_t currentKeyRevision;    /* the newest revision created (24 bits) */
    int32_t activeKeyRevision;     /* the revision data is now encoded with */
    int32_t windowWidening;        /* set: the freshness window is the depth (at most 8), else 1 */
    int32_t singleTokenSize;       /* bytes of one revision's serialized tokens; 0 until the buffer first grows */
    struct VRAKBuffer tokenBuffer; /* the participant's serialized key-revision tokens (heap block) */
    /* The participant's key-revision crypto tokens (null: none yet), which
     * PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens serializes. */
    const struct PRESSecurityGenericMessage *tokens;
};

/* The open batch of one session. */
struct PRESWriterHistoryDriverBatchStatus {
    struct VRAKInlineListNode node;
    struct ORXCdrStream *streams;   /* per encapsulation */
    struct VRAKBuffer *buffers;     /* per encapsulation */
    struct VRAKBuffer *sampleInfos; /* per encapsulation */
    char **positions;               /* per encapsulation */
    /* Batching bookkeeping of the session's batch in progress (see
     * WriterHistoryDriverBatch.h). The data streams above run over the
     * batch's data buffers; buffers, sampleInfos and positions keep their
     * state before the sample being added, for the rollback. */
    int32_t littleEndian; /* the batch's byte order (its first encapsulation's) */
    int32_t sampleCount;
    int32_t priority;
    int32_t savedPriority;
    struct VRAKSequenceNumber firstSn;
    struct VRAKSequenceNumber lastSn;
    struct VRAKSequenceNumber firstVirtualSn;
    struct VRAKSequenceNumber lastVirtualSn;
    struct VRAKSequenceNumber savedLastSn;
    struct ORXNtpTime timestamp;
    /* 1 while the batch in progress is compressed: its data buffers hold
     * the 4-byte header, 4 bytes kept for the uncompressed length, then the
     * session's compression streams' output (written at the flush). A
     * batch whose first sample does not fit compressed goes uncompressed;
     * savedCompressed keeps the flag before the sample, for the rollback. */
    int32_t compressed;
    int32_t savedCompressed;
    /* Bit k set while encapsulation k's compression stream holds the bytes
     * of the sample being added, so that a refusal takes them back out. */
    uint32_t pendingStreamWrites;
};

/* The virtual-writer entry of the writer itself: its GUID and the next
 * virtual sequence number. */
struct PRESWriterHistoryDriverVirtualWriterInfo {
    struct MIGRtpsGuid guid;
    struct VRAKSequenceNumber sn;
};

/* A run of consecutive samples of one batch sharing instance, kind,
 * destination sessions and optional inline parameters. */
struct PRESWriterHistoryDriverGroupSampleInfo {
    int32_t bytes; /* sample-information bytes of the group's samples */
    char *start;   /* where they start in the session's buffer */
};

struct PRESWriterHistoryDriverBatchSampleGroup {
    struct VRAKInlineListNode node; /* in sampleGroupList */
    int32_t kind;
    int32_t sampleCount;
    struct MIGRtpsKeyHash keyHash;
    struct VRAKBuffer *serializedKeys; /* per encapsulation (key kind 2 only) */
    struct VRAKBuffer inlineSerializedKey;
    struct ORXNtpTime *timestamps;
    struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfos;
    int32_t sessionCount;
    int32_t *sessionIndexes;
    int32_t inlineSessionIndex;
    struct PRESWriterHistoryDriverGroupSampleInfo *groupSampleInfo;
    struct PRESWriterHistoryDriverGroupSampleInfo inlineGroupSampleInfo;
    int32_t matchKind;
    uint8_t flags;
    uint32_t statusInfo;
    int32_t keyHashInline;
    int32_t hasOriginalWriterInfo;
    int32_t hasRelatedSampleIdentity;
    int32_t hasSourceGuid;
    int32_t hasRelatedSourceGuid;
    int32_t hasRelatedReaderGuid;
    int32_t hasRelatedEpoch;
};

/* Who is told when a blocked write may go on. */
struct PRESWriterHistoryDriverUnblockListener {
    PRESWriterHistoryDriverListenerOperation onUnblock;
};

struct PRESWriterHistoryDriverUnblockRequest {
    struct VRAKInlineListNode node; /* in unblockRequestList */
    struct PRESWriterHistoryDriverUnblockListener listener;
    uint8_t requestData[32];
};

/* The original writer of a batched sample (GUID and sequence number). */
struct PRESWriterHistoryDriverOriginalWriterInfo {
    struct MIGRtpsGuid guid;
    struct VRAKSequenceNumber sn;
};

struct PRESWriterHistoryDriver {
    struct ZEPH_WriterHistory_Plugin *plugin;
    void *_whHnd; /* null before createHistory and after destroyHistory */
    struct ZEPH_WriterHistory_Listener historyListener;
    struct PRESWriterHistoryDriverListener listener;
    struct PRESWriterHistoryDriverListenerContext listenerContext;
    struct VRAKFastBufferPool *unblockRequestPool;
    struct VRAKInlineList unblockRequestList;
    struct PRESWriterHistoryDriverProperty property;
    int32_t hasProperty; /* property holds a copy to finalize */
    struct ZEPH_WriterHistory_Property whProperty;
    /* The history's pool for the session samples' inline QoS (its
     * getSampleInlineQosPool, read once after createHistory); null: none,
     * and a sample that needs inline QoS fails to initialize. */
    struct VRAKFastBufferPool *sampleInlineQosPool;
    /* The history's pool of short inline-QoS buffers (its
     * getSampleShortInlineQosPool), null: none; an inline QoS that fits
     * one takes it (ZEPH_WriterHistory_inlineQosPoolFor). */
    struct VRAKFastBufferPool *sampleShortInlineQosPool;
    struct MIGRtpsGuid virtualGuid;
    struct MIGRtpsGuid guid;
    void *filterSample;
    struct ORXCdrStream *stream;
    struct ORXCdrStream *batchSampleInfoStream;
    struct ORXCdrStream *finalizeBatchSampleInfoStream;
    struct PRESTypePlugin *typePlugin;
    void *typePluginEndpointData;
    int32_t keyKind; /* 0: no key */
    struct ORXClock *clock;
    struct ORXClock *alternateClock;
    struct ORXCdrStream *parameterStream;             /* per session */
    struct VRAKSequenceNumber *highestAckedSn;        /* per session */
    struct VRAKSequenceNumber *highestCompletedSn;    /* per session, or null */
    struct VRAKSequenceNumber *firstNonReclaimableSn; /* per session */
    struct ORXNtpTime batchTimestampReference;
    struct ORXNtpTime batchTimestamp;
    struct MIGRtpsGuid batchDestinationGuid;
    void *batchDestination;
    int32_t batchCoherentState;
    struct PRESWriterHistoryDriverBatchStatus *batchStatus; /* per session, batching only */
    int32_t batchSampleCapacity;
    struct ZEPH_WriterHistory_Sample **batchSample; /* per session, batching only */
    int32_t coherentChangesInProgress;
    int32_t batchSampleInfoBufferSize;
    struct ORXNtpTime lastSourceTimestamp;
    struct ORXNtpTime nextKeepDurationTime; /* infinite at creation */
    int32_t batchFlushNeeded;
    int32_t batchFlushState;
    void *currentSampleGroup;
    struct VRAKFastBufferPool **batchSerializedKeyPool;
    struct VRAKFastBufferPool *batchSerializedKeyArrayPool;
    struct VRAKFastBufferPool *_batchSessionIdPool;
    struct VRAKFastBufferPool *_batchGroupSampleInfoPool;
    struct VRAKFastBufferPool *batchSampleGroupPool;
    int32_t batchTimestampCount;
    struct ORXNtpTime *batchTimestamps; /* finite source-timestamp resolution only */
    struct PRESWriterHistoryDriverOriginalWriterInfo *batchOriginalWriterInfos;
    int32_t batchOriginalWriterInfoCount;
    struct VRAKInlineList sampleGroupList;
    int32_t sessionCount;
    int32_t *sessions;      /* 0 .. sessionCount-1 */
    int32_t *sessionCounts; /* per session */
    int32_t selectedSessionCount;
    int32_t *selectedSessions;
    int32_t nonCacheableSessionCount;
    int32_t *nonCacheableSessions;
    struct VRAKPluggableMemoryAllocator *serializedSampleAllocator;
    uint32_t encapsulationCount;
    struct ORXEncapsulationInfo *encapsulations;
    struct ZEPH_WriterHistory_SizeAlignment *sampleBufferProperty;
    struct ZEPH_WriterHistory_SizeAlignment *keyBufferProperty;
    /* The sample whose serialization buffer is being fetched, null
     * otherwise: handed to the type plug-in's getBuffer slot, so that a
     * plug-in whose buffers come from pools of several sizes (an unbounded
     * type) sizes the buffer for it. */
    const void *sampleForBuffer;
    /* The written sample whose held buffer the driver's own pool of
     * buffers sizes by its serialized size (WriterHistoryDriverSampleBuffers.cpp),
     * null otherwise (a buffer of the type's bound): set around the
     * history's add of a write and around serializeSample. */
    const void *sizedBufferSample;
    int32_t hasPlainCdrEncapsulation;
    int32_t defaultEncapsulationIndex;
    int32_t sendWindowSize;
    int32_t *sendWindowSizes; /* per session */
    /* One entry per original writer, ordered by GUID; virtualWriterInfo is
     * the writer's own. */
    struct VRAKFastBufferPool *_virtualWriterInfoPool;
    struct VRAKSkiplistDescription _virtualWriterInfoSkiplistDescription;
    int32_t hasVirtualWriterInfoSkiplistDescription;
    struct VRAKSkiplist _virtualWriterInfoList;
    int32_t hasVirtualWriterInfoList;
    struct PRESWriterHistoryDriverVirtualWriterInfo *virtualWriterInfo;
    void *groupInfo;
    int32_t filterStatusCacheEnabled;
    struct VRAKFastBufferPool *keyOnlyFilteredReadersPool;
    int32_t hasDurableSubscriptions;
    int32_t turboModeEnabled;
    int32_t turboModeBatchSize;
    struct ORXNtpTime turboModeLastFlush;
    int32_t filterOnSerializedData;
    struct VRAKBuffer preallocatedBatchBuffer;
    int32_t signatureKeyId;
    struct PRESWriterHistoryDriverSecurity security;
    const struct ORXOsapiCompressionPlugin *compressionPlugin;
    struct ORXOsapiCompressionStreamHandle ***compressionStream; /* [session][encapsulation] */
    /* The settings every compression stream refers to (a stream keeps a
     * pointer to them, so they live as long as the driver). */
    struct ORXOsapiCompressionStreamProperty compressionStreamProperty;
    int32_t compressionForced;
    struct VRAKFastBufferPool *keyRevisionIntervalPool;
    struct VRAKFastBufferPool *keyRevisionUserDataPool;
    void *keyRevisionInstanceList;
    void *keyRevisionSampleList;
    struct VRAKSkiplistDescription *keyRevisionListDescription; /* node allocator of the two lists */
    struct VRAKSequenceNumber nextInstanceSn;                   /* 1 after creation */
    void *serviceContext;
    int32_t encodedBatchMaxSize;
    void *snapshotTopicQueryInfoList;
    /* Batching (WriterHistoryDriverBatch.h): the current limit of a batch's
     * data bytes (-1 unlimited) and the adaptive limit of turbo mode. */
    int32_t currentBatchMaxDataBytes;
    int32_t turboModeFrequencyMin;
    int32_t turboModeFrequencyMax;
    int32_t turboModeMaxDataBytes;
    int32_t turboModeSamplesPerReevaluation;
    int32_t turboModeSlope;
    int32_t turboModeSampleCount;
    struct ORXNtpTime turboModeLastReevaluationTime;
    struct ORXNtpTime turboModeExcludedTime;
    /* While addHistorical's plug-in call runs: the write context (the
     * historical sample's write parameters) initializeSample uses for a
     * sample the plug-in initializes without one; null otherwise. */
    const struct PRESWriterHistoryDriverWriteContext *historicalWriteContext;
};

/* Creates the driver and its history. firstAvailableSn and lastAvailableSn
 * receive the history's first and last available sequence numbers and
 * firstNonReclaimableSns (one per session) the first non-reclaimable ones.
 * durableSubscriptions (a PRESWriterHistoryDriverDurableSubscriptionSeq, or null) reaches the history before the driver is returned. sessionArray lends
 * one int32 per session to the writer-history property. opaque (the writer
 * record's exclusive area) is handed through to createHistory. security may
 * be null. Returns the driver, or null with everything made released.
 * Refused (null): batch arrays of sessions times the batch sample limit
 * entries whose size does not fit 0x7FFFFFFF bytes. With a plug-in that
 * keeps crypto tokens: a protected payload needs the key material property
 * (the writer's tokens are serialized under it for the history, the tokens
 * the history holds are installed as the writer's, and what it kept is
 * re-encoded under this run's key revision); a protected writer whose
 * history holds no tokens, or an unprotected one whose history holds some,
 * is refused. Compression streams a compressor cannot open are logged and
 * left null. */
ORXDllExport struct PRESWriterHistoryDriver *PRESWriterHistoryDriver_new(
    struct VRAKSequenceNumber *firstAvailableSn, struct VRAKSequenceNumber *lastAvailableSn,
    struct VRAKSequenceNumber *firstNonReclaimableSns, const struct PRESWriterHistoryDriverProperty *property,
    const struct MIGRtpsGuid *guid, const struct MIGRtpsGuid *virtualGuid, void *groupInfo,
    const void *durableSubscriptions, const struct PRESSequenceProperty *participantProperties,
    const struct PRESSequenceProperty *writerProperties, struct PRESTypePlugin *typePlugin,
    void *typePluginEndpointData, const char *attributePrefix, struct ZEPH_WriterHistory_Plugin *plugin,
    int32_t sessionCount, int32_t *sessionArray, struct ORXClock *clock, struct ORXClock *alternateClock,
    uint32_t encapsulationCount, const struct ORXEncapsulationInfo *encapsulations,
    const struct PRESWriterHistoryDriverListener *listener,
    const struct PRESWriterHistoryDriverListenerContext *listenerContext, void *opaque,
    const struct PRESWriterHistoryDriverSecurity *security, void *serviceContext,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Registers the single instance of a keyless writer. 1, or 0 with the
 * driver still usable. */
ORXDllExport int32_t PRESWriterHistoryDriver_enable(struct PRESWriterHistoryDriver *driver, void *instanceData,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Replaces the owner's callbacks and re-installs the plug-in's listener,
 * whose acknowledgement and removal slots follow the new callbacks. */
ORXDllExport void
PRESWriterHistoryDriver_setListener(struct PRESWriterHistoryDriver *driver,
                                    const struct PRESWriterHistoryDriverListener *listener) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_preDelete(struct PRESWriterHistoryDriver *driver,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Releases everything; accepts null and a partly built driver. */
ORXDllExport void PRESWriterHistoryDriver_delete(struct PRESWriterHistoryDriver *driver,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESWriterHistoryDriver_getKeyKind(const struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_getAccessScope(const struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_getServiceKind(const struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;
ORXDllExport void *PRESWriterHistoryDriver_getGroupInfo(const struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_getSessionCount(const struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;
ORXDllExport const int32_t *
PRESWriterHistoryDriver_getSessions(const struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;

ORXDllExport int32_t PRESWriterHistoryDriver_getStatistics(
    struct PRESWriterHistoryDriver *driver, struct ZEPH_WriterHistory_Statistics *statistics) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_setStatistics(
    struct PRESWriterHistoryDriver *driver, const struct ZEPH_WriterHistory_Statistics *statistics) ORX_NOEXCEPT;

/* 1 when the writer's samples are safe for a reader of the small-footprint
 * product line with these four product-version bytes, 0 (logged) when the
 * reader cannot parse the padding bits the writer sets. */
ORXDllExport int32_t PRESWriterHistoryDriver_checkTamriVersionCompatibility(
    const struct PRESWriterHistoryDriver *driver, const uint8_t version[4], struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The driver's failure reason for a plug-in result, logged at the level the
 * result calls for. */
ORXDllExport uint32_t PRESWriterHistoryDriver_getAndLogPluginFailReason(int32_t pluginResult,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Signatures of the plug-in slots the driver calls at creation (the plug-in
 * record holds them in generic form). */
typedef int32_t (*PRESWriterHistoryDriverGetFirstNonReclaimableSnFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                           struct VRAKSequenceNumber *sns, void *times,
                                                                           void *history, int32_t sessionCount,
                                                                           const int32_t *sessions);
typedef int32_t (*PRESWriterHistoryDriverGetFirstAvailableSnFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                      struct VRAKSequenceNumber *sns,
                                                                      struct VRAKSequenceNumber *writerSns,
                                                                      void *history, int32_t sessionCount,
                                                                      const int32_t *sessions);
typedef int32_t (*PRESWriterHistoryDriverGetSnFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                        struct VRAKSequenceNumber *sns, void *history,
                                                        int32_t sessionCount, const int32_t *sessions);
typedef int32_t (*PRESWriterHistoryDriverGetSampleInlineQosPoolFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                         struct VRAKFastBufferPool **pool,
                                                                         void *history);
typedef int32_t (*PRESWriterHistoryDriverRegisterInstanceFunction)(
    struct ZEPH_WriterHistory_Plugin *plugin, void *history, const struct MIGRtpsKeyHash *keyHash, void *userData,
    const struct ORXNtpTime *sourceTimestamp, const struct ORXNtpTime *now, struct VRAKWorker *worker);

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriver_h */
