/* The service core's part of the publication/subscription service record:
 * the service property with its allocation settings, the function table
 * PRESService through which the participant and the API library reach the
 * service, the event listener records, the pools and the per-worker cursor
 * handles that PRESPsService_new (PsService.h) creates.
 *
 * The record PRESPsService (PsServiceRecords.h) embeds one
 * PRESPsServiceCore as its last member: the endpoint code owns the head of
 * the record, so the function table is not at its head; the participant
 * reaches it through participant->service and the service through
 * participant->serviceOperations (both set by PRESPsService_new).
 *
 * Ownership: the core owns every pool, cursor handle, listener record and
 * the plug-in list below; it owns nothing it copied from the description.
 */
#ifndef pres_psService_PsServiceCore_h
#define pres_psService_PsServiceCore_h

#include <stdint.h>

#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "log/Export.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/psService/UniqueObjectKeyGenerator.h"
#include "pres/psService/WriterHistoryPluginList.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct COMMENDReaderService;
struct COMMENDWriterService;
struct PRESInstanceHandle;
struct PRESParticipant;
struct PRESPsService;
struct PRESPsServiceInterceptor;
struct PRESPsServiceSecurityOperations;
struct PRESPsReaderGroup;
struct PRESPsWriter;
struct PRESPsWriterGroup;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKWorker;
struct VRAKWorkerFactory;

/* The kind byte of an object id as the service's keys and records hold
 * it: the low byte (oid & 0xFF). */
static inline uint8_t PRESPsService_kindByteOfObjectId(uint32_t objectId) ORX_NOEXCEPT
{
    return (uint8_t)(objectId & 0xFFu);
}

/* ---- Service property ------------------------------------------------------------- */

/* Sizing of a table or pool: initial count, maximal count (negative:
 * unlimited, refused for what peers fill), increment (negative: the pool
 * doubles), hash bucket count. */
struct PRESPsServiceAllocation {
    int32_t initial;
    int32_t maximal;
    int32_t increment;
    int32_t bucketCount;
};

/* The same without a bucket count (condition pools). */
struct PRESPsServiceConditionAllocation {
    int32_t initial;
    int32_t maximal;
    int32_t increment;
};

/* Extra bytes after a record's fixed part: size (0: none) and alignment
 * (a power of two). */
struct PRESPsServiceUserObject {
    int32_t size;
    int32_t alignment;
};

/* Limits of a service, in the order the creator gives them. The remote
 * writer, remote reader, both match and the remote topic query allocations
 * size what peers fill: their maxima must be finite (0 or more). */
struct PRESPsServiceProperty {
    struct PRESPsServiceAllocation localWriter;
    struct PRESPsServiceAllocation localReader;
    struct PRESPsServiceAllocation remoteWriter;
    struct PRESPsServiceAllocation remoteReader;
    struct PRESPsServiceAllocation readerMatch;
    struct PRESPsServiceAllocation writerMatch;
    struct PRESPsServiceAllocation writerGroup;
    struct PRESPsServiceAllocation readerGroup;
    struct PRESPsServiceAllocation remoteTopicQuery;
    struct PRESPsServiceConditionAllocation readCondition;
    struct PRESPsServiceConditionAllocation queryCondition;
    int32_t protocolWriterSetting;
    int32_t subscriberGroupDataMax; /* bytes */
    int32_t publisherGroupDataMax;
    int32_t readerUserDataMax;
    int32_t writerUserDataMax;
    int32_t topicDataMax;
    int32_t readerFilterPropertySize;
    struct PRESPsServiceUserObject writerGroupUserObject;
    struct PRESPsServiceUserObject writerUserObject;
    struct PRESPsServiceUserObject readerGroupUserObject;
    struct PRESPsServiceUserObject readerUserObject;
    struct PRESPsServiceUserObject readConditionUserObject;
    struct PRESPsServiceUserObject queryConditionUserObject;
    struct PRESPsServiceUserObject indexConditionUserObject;
    struct ORXNtpTime readerLivelinessCheckPeriodBound;
    int32_t writerPropertyCountMax;
    int32_t writerPropertyStringMax;
    int32_t readerPropertyCountMax;
    int32_t readerPropertyStringMax;
    int32_t writerDataTagCountMax;
    int32_t writerDataTagStringMax;
    int32_t readerDataTagCountMax;
    int32_t readerDataTagStringMax;
    int32_t writerLocatorFilterMax; /* 0: no locator filter pools */
    int32_t locatorFilterExpressionMax;
    int32_t endpointGroupMax; /* 0: no endpoint group pools */
    int32_t endpointGroupRoleNameMax;
};

/* ---- Endpoint pools ------------------------------------------------------------------ */

/* The variable-sized parts of one kind of endpoint record; a pool whose
 * size limit is 0 is not created (null). */
struct PRESPsServiceEndpointPools {
    struct VRAKFastBufferPool *propertyPool;
    struct VRAKFastBufferPool *dataTagPool;
    struct VRAKFastBufferPool *userDataPool;
    struct VRAKFastBufferPool *groupDataPool;
    struct VRAKFastBufferPool *topicDataPool; /* remote kinds only */
};

/* A node of the locator pool. */
struct ORXNetioLocatorInlineNode;

/* A thread waiting for the acknowledgements of a group's writers
 * (PsWriterWait.h). */
struct PRESPsWriterGroupWaitForNode;
struct PRESPsReaderListener;

/* ---- Group rows ------------------------------------------------------------------------- */

/* The read-write area of "pres psReaderGroup" rows as far as the service
 * core reads it: the group handle and groupSettingB (not 0: the group is
 * kept by destroyAllEntities). The group operations extend this record. The
 * writer groups' record, PRESPsServiceWriterGroupRW (PsServiceRecords.h),
 * starts the same way. */
struct PRESPsServiceReaderGroupRW {
    struct PRESPsReaderGroup *group;
    int32_t groupSettingB;
    int32_t endpointCount; /* readers created in the group */
    /* The subscriber's listener (a PRESPsReaderListener) and its mask. */
    struct PRESPsReaderListener *groupListener;
    int32_t groupListenerMask;
};

/* ---- Builtin channel forwarder ---------------------------------------------------------- */

/* Service kinds of builtin service requests. */
#define PRES_PS_SERVICE_REQUEST_TOPIC_QUERY 1
#define PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY 2
#define PRES_PS_SERVICE_REQUEST_INSTANCE_STATE 3

struct PRESPsServiceBuiltinChannelForwarder;

/* The API library's conversions between the service's request records and
 * builtin channel samples ("DDSServiceRequest", "[ParticipantGenericMessage]"),
 * six slots in this order. Every field of a request survives a conversion
 * in both directions. The record is the API library's. */
struct PRESPsServiceBuiltinChannelForwarder {
    /* A new sample of the channel, or null. */
    void *(*createSample)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const char *topicName,
                          int32_t serviceKind, const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker);
    void (*deleteSample)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const char *topicName,
                         int32_t serviceKind, void *unused, void *sample, struct VRAKWorker *worker);
    /* Fills sample from the request; 1 ok. */
    int32_t (*transformSampleFromPres)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder,
                                       const char *topicName, int32_t serviceKind, const struct MIGRtpsGuid *guid,
                                       void *sample, const void *request);
    void (*returnSampleLoan)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const char *topicName,
                             int32_t serviceKind, void *sample);
    /* Decodes a received sample into the request (or message) structure;
     * non-zero ok. sampleInfo may be null. */
    int32_t (*transformSampleToPres)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder,
                                     const char *topicName, int32_t serviceKind, const void *sampleInfo,
                                     void *requestOut, const void *sample);
    /* Gives the structure back (contextPool may be null); non-zero ok. */
    int32_t (*returnPresSampleLoan)(const struct PRESPsServiceBuiltinChannelForwarder *forwarder, const char *topicName,
                                    int32_t serviceKind, void *contextPool, void *request);
    void *data; /* the API library's */
};

/* ---- The function table ------------------------------------------------------------------ */

/* The signature of every slot whose operation is not built yet: it logs
 * the operation's name, sets *failReason (may be null) to
 * PRES_RETURN_UNSUPPORTED and returns 0. The operation's own signature
 * replaces it when the operation is built. */
typedef int32_t (*PRESServicePendingFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                              struct VRAKWorker *worker);
/* 1, or 0 with *failReason set (may be null). */
typedef int32_t (*PRESServiceLifecycleFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                struct VRAKWorker *worker);
typedef void (*PRESServiceDeleteFunction)(struct PRESPsService *service, struct VRAKWorker *worker);
typedef void (*PRESServiceCleanupFunction)(struct PRESPsService *service, struct VRAKWorker *worker);
/* Always 1; *failReason (may be null) PRES_RETURN_OK; the other arguments
 * are not read. */
typedef int32_t (*PRESServiceUnregisterRemoteEndpointFunction)(struct PRESPsService *service,
                                                               PRESReturnCode_t *failReason,
                                                               const struct MIGRtpsGuid *remoteEndpoint,
                                                               struct VRAKWorker *worker);
/* Always 1; nothing read. */
typedef int32_t (*PRESServiceUnregisterRemoteParticipantFunction)(struct PRESPsService *service,
                                                                  const struct MIGRtpsGuid *participantGuid,
                                                                  void *argument, struct VRAKWorker *worker);
/* The writer handle's instance of sample; 1 with *handle set. */
typedef int32_t (*PRESServiceRegisterInstanceFunction)(struct PRESPsService *service, struct PRESPsWriter *writer,
                                                       struct PRESInstanceHandle *handle, void *sample,
                                                       const struct ORXNtpTime *sourceTimestamp,
                                                       struct VRAKWorker *worker);

/* A remote endpoint announced by discovery (PsRemoteEndpoint.h). */
typedef int32_t (*PRESServiceAssertRemoteEndpointFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                           const struct MIGRtpsGuid *guid, const void *parameter,
                                                           struct VRAKWorker *worker);
/* Whether the match (remote GUID, local object id) exists and, with
 * checkCompatible, is compatible. */
typedef int32_t (*PRESServiceIsRemoteEndpointMatchedFunction)(struct PRESPsService *service, uint32_t localObjectId,
                                                              const struct MIGRtpsGuid *remoteGuid,
                                                              int32_t checkCompatible, struct VRAKWorker *worker);

#define PRES_SERVICE_SLOT_COUNT 52

/* The 52 operations of the service, in slot order. */
struct PRESService {
    PRESServicePendingFunction createGroup;
    PRESServicePendingFunction destroyGroup;
    PRESServicePendingFunction hasGroup;
    PRESServicePendingFunction createLocalEndpoint;
    PRESServicePendingFunction destroyLocalEndpoint;
    PRESServiceAssertRemoteEndpointFunction assertRemoteEndpoint;
    PRESServiceIsRemoteEndpointMatchedFunction isRemoteEndpointMatched;
    PRESServicePendingFunction updateRemoteEndpointsUnicastLocators;
    PRESServicePendingFunction updateRemoteEndpointsUnicastLocatorsWithCursor;
    PRESServicePendingFunction removeRemoteEndpoint;
    PRESServicePendingFunction removeRemoteEndpointsByTopic;
    PRESServicePendingFunction removeMatchingRemoteEndpoints;
    PRESServicePendingFunction unmatchSecureRemoteEndpoints;
    PRESServicePendingFunction sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints;
    PRESServicePendingFunction removePendingForRemovalRemoteEndpoints;
    PRESServiceUnregisterRemoteEndpointFunction unregisterRemoteEndpoint;
    PRESServiceUnregisterRemoteParticipantFunction unregisterRemoteEndpointsOfRemoteParticipant;
    PRESServicePendingFunction notifyOfTopicDataChange;
    PRESServicePendingFunction getEndpointConfigListener;
    PRESServicePendingFunction setEndpointConfigListener;
    PRESServicePendingFunction getBuiltinChannelForwarder;
    PRESServicePendingFunction notifyOfContentFilterPolicyChange;
    PRESServicePendingFunction lookupEntity;
    PRESServicePendingFunction dispatchBuiltinChannelSample;
    PRESServicePendingFunction enableGroup;
    PRESServicePendingFunction enableLocalEndpoint;
    PRESServicePendingFunction setServiceListener;
    PRESServicePendingFunction getServiceListener;
    PRESServiceLifecycleFunction enable;
    PRESServiceLifecycleFunction enableAllEntities;
    PRESServiceLifecycleFunction destroyAllEntities;
    PRESServiceDeleteFunction deleteService;
    PRESServiceLifecycleFunction shutdown;
    PRESServicePendingFunction retransformSamples;
    PRESServicePendingFunction storeKeyRevisionCryptoTokens;
    PRESServicePendingFunction setLocalEndpointProperty;
    PRESServicePendingFunction getLocalEndpointProperty;
    PRESServicePendingFunction setLocalEndpointListener;
    PRESServicePendingFunction getLocalEndpointListener;
    PRESServicePendingFunction setGroupProperty;
    PRESServicePendingFunction getGroupProperty;
    PRESServicePendingFunction setGroupListener;
    PRESServicePendingFunction getGroupListener;
    PRESServicePendingFunction lookupEndpointFromGroup;
    PRESServicePendingFunction lookupEndpointByGuidFromGroup;
    PRESServicePendingFunction destroyAllLocalEndpointsInGroup;
    PRESServiceCleanupFunction cleanup;
    PRESServicePendingFunction finalizeFilteredRemoteReader;
    PRESServicePendingFunction finalizeFilteredTypeWriter;
    PRESServicePendingFunction getLocalReaderIterator;
    PRESServicePendingFunction getLocalWriterIterator;
    PRESServiceRegisterInstanceFunction registerInstance;
};

/* ---- Event listener records ---------------------------------------------------------------- */

#define PRES_PS_SERVICE_EVENT_LISTENER_COUNT 43

/* An event listener of the service: the handler, then the service it works
 * on (the handler finds the record from the listener it is given). */
struct PRESPsServiceEventListener {
    struct ORXEventListener parent; /* first member */
    struct PRESPsService *service;
};

/* ---- Protocol and message listener records ------------------------------------------------------ */

/* What the service hands the protocol services with each protocol writer
 * or reader, and what it installs in the facade's message generator and
 * interpreter; the data member of each is the service. */
struct PRESPsServiceProtocolListeners {
    struct COMMENDReaderSampleListener readerSample;
    struct COMMENDReaderSampleListener anonymousReaderSample; /* onNewData only */
    struct COMMENDReaderActivityListener readerActivity;
    struct COMMENDWriterSampleListener writerSample;
    struct COMMENDWriterActivityListener writerActivity;
    struct COMMENDWriterStatusListener writerStatus;
    struct MIGGeneratorSecurityEncoder encode;
    struct MIGInterpreterSecurityDecoder decode;
};

/* ---- Per-worker cursor handles --------------------------------------------------------------- */

/* The service's tables, in creation order. */
enum PRESPsServiceTable {
    PRES_PS_SERVICE_TABLE_WRITER = 0,
    PRES_PS_SERVICE_TABLE_TOPIC_WRITER,
    PRES_PS_SERVICE_TABLE_READER,
    PRES_PS_SERVICE_TABLE_TOPIC_READER,
    PRES_PS_SERVICE_TABLE_REMOTE_READER,
    PRES_PS_SERVICE_TABLE_REMOTE_WRITER,
    PRES_PS_SERVICE_TABLE_WRITER_MATCHING,
    PRES_PS_SERVICE_TABLE_READER_MATCHING,
    PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING,
    PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING,
    PRES_PS_SERVICE_TABLE_READER_GROUP,
    PRES_PS_SERVICE_TABLE_WRITER_GROUP,
    PRES_PS_SERVICE_TABLE_SEMAPHORE,
    PRES_PS_SERVICE_TABLE_FILTERED_WRITER_REMOTE_READER,
    PRES_PS_SERVICE_TABLE_FILTERED_TYPE_WRITER,
    PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY,
    PRES_PS_SERVICE_TABLE_COUNT
};

/* Most per-worker cursor handles of one table (nine on the local endpoint
 * tables). */
#define PRES_PS_SERVICE_TABLE_CURSOR_MAX 9

/* ---- The core ------------------------------------------------------------------------------------ */

struct PRESPsServiceCore {
    struct PRESService functionTable;
    struct PRESParticipant *participant; /* not owned */
    struct VRAKDatabase *database;
    struct VRAKExclusiveArea *serviceExclusiveArea;
    struct VRAKExclusiveArea *semaphoreExclusiveArea;
    struct VRAKWorkerFactory *workerFactory;
    void *pluginContext;
    struct COMMENDFacade *facade;
    int32_t enabled; /* set by enable, cleared by shutdown */
    int32_t securityEnabled;
    /* The property as given (entries 13 to 17 are read back from the
     * pools, see PRESPsService_getProperty). */
    struct PRESPsServiceProperty property;
    /* Pools. */
    struct VRAKFastBufferPool *writerGroupPublisherNamePool;
    struct VRAKFastBufferPool *readerGroupPublisherNamePool;
    struct VRAKFastBufferPool *readerContentFilterPolicyPool;
    struct VRAKFastBufferPool *readerFilterPropertyPool;
    struct VRAKFastBufferPool *writerLocatorFilterPropertyPool;
    struct VRAKFastBufferPool *writerLocatorFilterPolicyPool;
    struct VRAKFastBufferPool *locatorFilterMatchStatusPool;
    struct PRESPsServiceEndpointPools writerPools;
    struct PRESPsServiceEndpointPools readerPools;
    struct PRESPsServiceEndpointPools remoteWriterPools;
    struct PRESPsServiceEndpointPools remoteReaderPools;
    struct VRAKFastBufferPool *readConditionPool;
    struct VRAKFastBufferPool *queryConditionPool;
    struct VRAKFastBufferPool *writerGroupWaitForPool;
    struct VRAKFastBufferPool *locatorPool;
    struct VRAKFastBufferPool *writerEndpointGroupPool;
    struct VRAKFastBufferPool *readerEndpointGroupPool;
    struct VRAKFastBufferPool *pendingMatchCryptoTokenPool;
    /* Changed atomically by endpoint creation and destruction. */
    int32_t localUserWriterCount;
    int32_t localUserReaderCount;
    /* The six protocol services, made by enable. */
    struct COMMENDReaderService *bestEffortReaderService;
    struct COMMENDWriterService *bestEffortWriterService;
    struct COMMENDReaderService *reliableReaderService;
    struct COMMENDWriterService *reliableWriterService;
    struct COMMENDReaderService *anonymousReaderService;
    struct COMMENDWriterService *anonymousWriterService;
    /* The tables (manager null: not created) and their per-worker cursor
     * handles (null: not registered). */
    struct VRAKWeakReference tables[PRES_PS_SERVICE_TABLE_COUNT];
    struct VRAKCursorPerWorker *cursors[PRES_PS_SERVICE_TABLE_COUNT][PRES_PS_SERVICE_TABLE_CURSOR_MAX];
    /* Liveliness bookkeeping: six durations and the current check period
     * start infinite; the change counters start at 0 and shutdown bumps
     * each. */
    struct ORXNtpTime livelinessDurations[6];
    struct ORXNtpTime readerLivelinessCheckPeriod;
    int32_t livelinessChangeCounters[3];
    void *endpointConfigListener;
    const struct PRESPsServiceBuiltinChannelForwarder *builtinChannelForwarder; /* not owned */
    void *statusListener;                                                       /* not owned */
    const void *topicQueryEnableNotification;
    const void *entityFinalizationCallbacks;
    const void *loanedSampleInfoCallbacks;
    struct PRESPsServiceEventListener eventListeners[PRES_PS_SERVICE_EVENT_LISTENER_COUNT];
    struct PRESPsWriterHistoryPluginList pluginList;
    uint64_t spinPerMicrosecond;
    struct VRAKInlineList resendLocatorLists[2];
    /* What the participant's forwarders reach the service through. */
    struct PRESParticipantServiceOperations participantOperations;
    /* The API library's security records (PsServiceSecurity.h); null:
     * no security plug-ins. */
    const struct PRESPsServiceSecurityOperations *securityOperations;
    const struct PRESPsServiceInterceptor *interceptor;
    struct PRESUniqueObjectKeyGenerator keyGenerator;
    struct PRESPsServiceProtocolListeners protocolListeners;
    /* The listeners installed in the facade's generator and interpreter
     * (null: none installed); delete takes them out again. */
    struct MIGGeneratorSecurityEncoder *installedEncoder;
    struct MIGInterpreterSecurityDecoder *installedDecoder;
    /* The pending sent key material list of PRESPsServiceSentKeyMaterialInfo
     * nodes (pres/readerQueue/UnkeyedReaderQueue.h); security only,
     * initialised when sentKeyMaterialListReady is 1. */
    struct VRAKManagedSkiplist sentKeyMaterialList;
    int32_t sentKeyMaterialListReady;
    /* Remote user writers and readers in the remote tables (changed under
     * the service's exclusive area, PsRemoteEndpoint.h). */
    int32_t remoteUserWriterCount;
    int32_t remoteUserReaderCount;
};

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceCore_h */
