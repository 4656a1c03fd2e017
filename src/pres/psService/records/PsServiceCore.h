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
#include "osapi/utility/RateLimiter.h"
#include "osapi/utility/Time.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/psService/records/UniqueObjectKeyGenerator.h"
#include "pres/psService/records/WriterHistoryPluginList.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESPsServiceStoppingEventThread;
struct COMMENDFacade;
struct COMMENDReaderService;
struct COMMENDWriterService;
struct PRESInstanceHandle;
struct PRESParticipant;
struct PRESPsService;
struct PRESPsServiceInterceptor;
struct PRESPsServiceLinkOperations;
struct PRESPsServicePendingTokenOperations;
struct PRESPsServiceSecurityOperations;
struct PRESPsLocatorPingChannel;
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

/* ---- Writer locator listener (PsWriterDestinations.h) ---- */
struct ORXNetioLocator;
/* Told, on the facade's event thread with the writer's row held, that a
 * local writer (its GUID) started or stopped sending to a locator (kind,
 * address and port set, every other field zero). Either operation may be
 * null. The listener must not call back into the service. */
typedef void (*PRESPsServiceWriterLocatorListenerFnc)(void *listenerData, const struct MIGRtpsGuid *writerGuid,
                                                      const struct ORXNetioLocator *locator, struct VRAKWorker *worker);
struct PRESPsServiceWriterLocatorListener {
    void *listenerData;
    PRESPsServiceWriterLocatorListenerFnc onNewWriterLocatorPair;
    PRESPsServiceWriterLocatorListenerFnc onDeletedWriterLocatorPair;
};
/* ---- end ---- */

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
    /* ---- Writer locator listener (PsWriterDestinations.h) ---- */
    struct PRESPsServiceWriterLocatorListener writerLocatorListener; /* all null: none */
    /* ---- end ---- */
    /* ---- Remote participant shares (PsRemoteParticipantShare.h) ---- */
    /* The most remote user writers (readers) one remote participant holds
     * in the service, within remoteWriter.maximal (remoteReader.maximal)
     * for all; 0 or negative: no share, only the service's limit. */
    int32_t remoteWriterShare;
    int32_t remoteReaderShare;
    /* ---- end ---- */
};

/* The most user writers (readers) and writer (reader) groups the
 * default limits give a participant, and the room they keep for the
 * peers' user writers (readers). */
#define PRES_PS_SERVICE_LOCAL_ENDPOINT_MAX 8192
#define PRES_PS_SERVICE_PEER_ENDPOINT_MAX 1024

/* Zeroes the property, then sets the limits a participant running
 * discovery uses: room for the endpoints of an application (up to
 * PRES_PS_SERVICE_LOCAL_ENDPOINT_MAX user writers, as many readers and
 * as many groups of each kind) and of the discovery plug-ins (whose
 * builtin endpoints carry up to 32 properties of up to 4096 characters),
 * finite where peers fill the tables (remote endpoints, matches, remote
 * topic queries), 256 bytes of user, group and topic data. The remote
 * endpoint tables hold the participant's own endpoints, which it enters
 * as remote ones to match them locally, and
 * PRES_PS_SERVICE_PEER_ENDPOINT_MAX more. */
ORXDllExport void PRESPsServiceProperty_initializeLimits(struct PRESPsServiceProperty *property) ORX_NOEXCEPT;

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

/* ---- Builtin channel forwarder ---------------------------------------------------------- */

/* Service kinds of builtin service requests. */
#define PRES_PS_SERVICE_REQUEST_TOPIC_QUERY 1
#define PRES_PS_SERVICE_REQUEST_LOCATOR_REACHABILITY 2
#define PRES_PS_SERVICE_REQUEST_INSTANCE_STATE 3

/* The builtin channel forwarder: pres/common/BuiltinChannelForwarder.h. */

/* ---- The function table ------------------------------------------------------------------ */

/* A local topic took new topic data (PsTopicDataChange.h gives the
 * contract): topicWR names its local topic record; 1, or 0 (logged). */
struct PRESSequenceOctet;
typedef int32_t (*PRESServiceNotifyOfTopicDataChangeFunction)(struct PRESPsService *service,
                                                              const struct VRAKWeakReference *topicWR,
                                                              const struct PRESSequenceOctet *topicData,
                                                              struct VRAKWorker *worker);
/* Re-protects every alive local writer's stored samples after the key
 * revision retired (PsKeyRevisionWriters.cpp); 1, or 0 (logged). */
typedef int32_t (*PRESServiceRetransformSamplesFunction)(struct PRESPsService *service, uint32_t keyRevision,
                                                         struct VRAKWorker *worker);
/* Stores every local writer's key-revision crypto tokens with its history;
 * 1, or 0 (logged). */
typedef int32_t (*PRESServiceStoreKeyRevisionCryptoTokensFunction)(struct PRESPsService *service,
                                                                   struct VRAKWorker *worker);
/* PRESPsService_unmatchSecureRemoteEndpoints (PsSecureUnmatch.h): the
 * secure matches of remote become incompatible; *noKeyExchangeCompleted
 * 1 while none examined had completed a key exchange. 1, or 0 (logged). */
typedef int32_t (*PRESServiceUnmatchSecureRemoteEndpointsFunction)(struct PRESPsService *service,
                                                                   int32_t *noKeyExchangeCompleted,
                                                                   const struct MIGRtpsGuidPrefix *remote,
                                                                   struct VRAKWorker *worker);
/* PRESPsService_sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints
 * (PsMatchTokens.h): the tokens of the secure matches with the remote
 * participant destination, sent again at the current key revision. 1, or
 * 0 (logged). */
typedef int32_t (*PRESServiceSendRevisedInterceptorStateFunction)(struct PRESPsService *service,
                                                                  const struct MIGRtpsGuidPrefix *destination,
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

/* ---- Group and local endpoint slots (PsServiceEntity.h gives each contract) ---- */
struct PRESPsGroupSettings;
struct PRESPsEndpointSettings;
struct PRESTypePlugin;
struct VRAKCursor;
typedef void *(*PRESServiceCreateGroupFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                int32_t *unusedOut, uint32_t kindByte,
                                                const struct PRESPsGroupSettings *settings, void *listener,
                                                int32_t listenerMask, struct VRAKExclusiveArea *ea,
                                                struct VRAKWorker *worker);
/* enableGroup, destroyGroup, destroyAllLocalEndpointsInGroup. */
typedef int32_t (*PRESServiceGroupOperationFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                     void *group, struct VRAKWorker *worker);
typedef int32_t (*PRESServiceHasGroupFunction)(struct PRESPsService *service, struct VRAKWorker *worker);
typedef void *(*PRESServiceCreateLocalEndpointFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                        int32_t *groupSettingOut, void *group,
                                                        const struct VRAKWeakReference *topicWR,
                                                        struct PRESTypePlugin *typePlugin, uint32_t objectId,
                                                        const struct PRESPsEndpointSettings *settings, void *listener,
                                                        int32_t peekMask, int32_t listenerMask,
                                                        struct VRAKWorker *worker);
typedef int32_t (*PRESServiceDestroyLocalEndpointFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                           void *unused, void *endpoint, struct VRAKWorker *worker);
typedef int32_t (*PRESServiceEnableLocalEndpointFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                          void *endpoint, struct VRAKWorker *worker);
typedef void *(*PRESServiceLookupEntityFunction)(struct PRESPsService *service, int32_t *unused,
                                                 const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
typedef int32_t (*PRESServiceSetGroupListenerFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                       void *group, void *listener, int32_t listenerMask,
                                                       struct VRAKWorker *worker);
typedef void *(*PRESServiceGetGroupListenerFunction)(struct PRESPsService *service, void *group,
                                                     struct VRAKWorker *worker);
typedef void *(*PRESServiceLookupEndpointFromGroupFunction)(struct PRESPsService *service, void *group,
                                                            const char *topicName, struct VRAKWorker *worker);
typedef void *(*PRESServiceLookupEndpointByGuidFromGroupFunction)(struct PRESPsService *service, void *group,
                                                                  const struct MIGRtpsGuid *guid,
                                                                  struct VRAKWorker *worker);
typedef struct VRAKCursor *(*PRESServiceGetLocalEndpointIteratorFunction)(struct PRESPsService *service,
                                                                          PRESReturnCode_t *failReason,
                                                                          struct VRAKWorker *worker);
typedef int32_t (*PRESServiceSetGroupPropertyFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                       void *group, const struct PRESPsGroupSettings *settings,
                                                       struct VRAKWorker *worker);
typedef int32_t (*PRESServiceGetGroupPropertyFunction)(struct PRESPsService *service,
                                                       struct PRESPsGroupSettings *settings, void *group,
                                                       struct VRAKWorker *worker);
/* ---- end ---- */
/* A remote endpoint announced by discovery (PsRemoteEndpoint.h). */
typedef int32_t (*PRESServiceAssertRemoteEndpointFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                           const struct MIGRtpsGuid *guid, const void *parameter,
                                                           struct VRAKWorker *worker);
/* Whether the match (remote GUID, local object id) exists and, with
 * checkCompatible, is compatible. */
typedef int32_t (*PRESServiceIsRemoteEndpointMatchedFunction)(struct PRESPsService *service, uint32_t localObjectId,
                                                              const struct MIGRtpsGuid *remoteGuid,
                                                              int32_t checkCompatible, struct VRAKWorker *worker);

/* ---- Remote endpoint unicast locator slots (PsRemoteLocators.h gives each contract) ---- */
typedef int32_t (*PRESServiceUpdateRemoteEndpointsUnicastLocatorsFunction)(struct PRESPsService *service,
                                                                           const struct MIGRtpsGuidPrefix *prefix,
                                                                           struct VRAKWorker *worker);
typedef int32_t (*PRESServiceUpdateRemoteEndpointsUnicastLocatorsWithCursorFunction)(struct PRESPsService *service,
                                                                                     struct VRAKCursor *cursor,
                                                                                     struct VRAKWorker *worker);
/* ---- end ---- */

/* ---- Remote endpoint removal slots (PsMatchRemoval.h gives each contract) ---- */
typedef int32_t (*PRESServiceRemoveRemoteEndpointFunction)(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                           const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
typedef int32_t (*PRESServiceRemoveMatchingRemoteEndpointsFunction)(struct PRESPsService *service,
                                                                    const struct MIGRtpsGuid *guid,
                                                                    int32_t includeParticipantEndpoints, int32_t passOn,
                                                                    struct VRAKWorker *worker);
typedef int32_t (*PRESServiceRemoveRemoteEndpointsByTopicFunction)(struct PRESPsService *service,
                                                                   PRESReturnCode_t *failReason, int32_t *removedCount,
                                                                   const struct VRAKWeakReference *topicType,
                                                                   struct VRAKWorker *worker);
/* ---- end ---- */

/* ---- Endpoint configuration listener and builtin channel slots
 * (PsEndpointConfigListener.h, PsBuiltinChannelDispatch.h) ---- */
struct PRESEndpointConfigListener;
typedef struct PRESEndpointConfigListener *(*PRESServiceGetEndpointConfigListenerFunction)(
    struct PRESPsService *service);
typedef int32_t (*PRESServiceSetEndpointConfigListenerFunction)(struct PRESPsService *service,
                                                                struct PRESEndpointConfigListener *listener,
                                                                struct VRAKWorker *worker);
typedef int32_t (*PRESServiceDispatchBuiltinChannelSampleFunction)(struct PRESPsService *service,
                                                                   PRESReturnCode_t *failReason, const char *topicName,
                                                                   int32_t kind, void *unused, const void *sample,
                                                                   const void *sampleInfo, struct VRAKWorker *worker);
/* ---- end ---- */

/* ---- Listener slots (PsStatusNotification.h gives each contract) ---- */
struct PRESPsServiceListener;
struct PRESPsServiceBuiltinChannelForwarder;
typedef const struct PRESPsServiceBuiltinChannelForwarder *(*PRESServiceGetBuiltinChannelForwarderFunction)(
    struct PRESPsService *service);
typedef int32_t (*PRESServiceSetServiceListenerFunction)(struct PRESPsService *service,
                                                         struct PRESPsServiceListener *listener, int32_t mask);
typedef struct PRESPsServiceListener *(*PRESServiceGetServiceListenerFunction)(struct PRESPsService *service);
typedef int32_t (*PRESServiceSetLocalEndpointListenerFunction)(struct PRESPsService *service,
                                                               PRESReturnCode_t *failReason, void *endpoint,
                                                               void *listener, int32_t peekMask, int32_t mask,
                                                               struct VRAKWorker *worker);
typedef void *(*PRESServiceGetLocalEndpointListenerFunction)(struct PRESPsService *service, void *endpoint,
                                                             struct VRAKWorker *worker);
/* PsLocalEndpointProperty.h */
typedef int32_t (*PRESServiceSetLocalEndpointPropertyFunction)(struct PRESPsService *service,
                                                               PRESReturnCode_t *failReason, void *endpoint,
                                                               const void *property, int32_t notify,
                                                               int32_t allowMulticastChange, struct VRAKWorker *worker);
/* ---- end ---- */

/* ---- Content filters and property getter (PsContentFilterChange.h, PsFilterTypeFinalize.h,
 * PsLocalEndpointProperty.h) ---- */
struct PRESContentFilteredTopicPolicy;
struct PRESContentFilterProperty;
typedef int32_t (*PRESServiceNotifyOfContentFilterPolicyChangeFunction)(
    void *service, void *reader, int32_t changed, const struct PRESContentFilteredTopicPolicy *policy,
    const struct PRESContentFilterProperty *property, struct VRAKWorker *worker);
typedef int32_t (*PRESServiceGetLocalEndpointPropertyFunction)(struct PRESPsService *service, void *property,
                                                               void *endpoint, struct VRAKWorker *worker);
typedef int32_t (*PRESServiceFinalizeFilteredFunction)(void *service, const struct VRAKWeakReference *reference,
                                                       struct VRAKWorker *worker);
/* ---- end ---- */

#define PRES_SERVICE_SLOT_COUNT 52

/* The 52 operations of the service, in slot order. */
struct PRESService {
    PRESServiceCreateGroupFunction createGroup;
    PRESServiceGroupOperationFunction destroyGroup;
    PRESServiceHasGroupFunction hasGroup;
    PRESServiceCreateLocalEndpointFunction createLocalEndpoint;
    PRESServiceDestroyLocalEndpointFunction destroyLocalEndpoint;
    PRESServiceAssertRemoteEndpointFunction assertRemoteEndpoint;
    PRESServiceIsRemoteEndpointMatchedFunction isRemoteEndpointMatched;
    PRESServiceUpdateRemoteEndpointsUnicastLocatorsFunction updateRemoteEndpointsUnicastLocators;
    PRESServiceUpdateRemoteEndpointsUnicastLocatorsWithCursorFunction updateRemoteEndpointsUnicastLocatorsWithCursor;
    PRESServiceRemoveRemoteEndpointFunction removeRemoteEndpoint;
    PRESServiceRemoveRemoteEndpointsByTopicFunction removeRemoteEndpointsByTopic;
    PRESServiceRemoveMatchingRemoteEndpointsFunction removeMatchingRemoteEndpoints;
    PRESServiceUnmatchSecureRemoteEndpointsFunction unmatchSecureRemoteEndpoints;
    PRESServiceSendRevisedInterceptorStateFunction sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints;
    /* ---- pending-for-removal matches (PsMatchRemoval.h) ---- */
    int32_t (*removePendingForRemovalRemoteEndpoints)(struct PRESPsService *service, const struct MIGRtpsGuid *guid,
                                                      const struct VRAKWeakReference *matchRef,
                                                      struct VRAKWorker *worker);
    /* ---- end ---- */
    PRESServiceUnregisterRemoteEndpointFunction unregisterRemoteEndpoint;
    PRESServiceUnregisterRemoteParticipantFunction unregisterRemoteEndpointsOfRemoteParticipant;
    PRESServiceNotifyOfTopicDataChangeFunction notifyOfTopicDataChange;
    PRESServiceGetEndpointConfigListenerFunction getEndpointConfigListener;
    PRESServiceSetEndpointConfigListenerFunction setEndpointConfigListener;
    PRESServiceGetBuiltinChannelForwarderFunction getBuiltinChannelForwarder;
    PRESServiceNotifyOfContentFilterPolicyChangeFunction notifyOfContentFilterPolicyChange;
    PRESServiceLookupEntityFunction lookupEntity;
    PRESServiceDispatchBuiltinChannelSampleFunction dispatchBuiltinChannelSample;
    PRESServiceGroupOperationFunction enableGroup;
    PRESServiceEnableLocalEndpointFunction enableLocalEndpoint;
    PRESServiceSetServiceListenerFunction setServiceListener;
    PRESServiceGetServiceListenerFunction getServiceListener;
    PRESServiceLifecycleFunction enable;
    PRESServiceLifecycleFunction enableAllEntities;
    PRESServiceLifecycleFunction destroyAllEntities;
    PRESServiceDeleteFunction deleteService;
    PRESServiceLifecycleFunction shutdown;
    PRESServiceRetransformSamplesFunction retransformSamples;
    PRESServiceStoreKeyRevisionCryptoTokensFunction storeKeyRevisionCryptoTokens;
    PRESServiceSetLocalEndpointPropertyFunction setLocalEndpointProperty;
    PRESServiceGetLocalEndpointPropertyFunction getLocalEndpointProperty;
    PRESServiceSetLocalEndpointListenerFunction setLocalEndpointListener;
    PRESServiceGetLocalEndpointListenerFunction getLocalEndpointListener;
    PRESServiceSetGroupPropertyFunction setGroupProperty;
    PRESServiceGetGroupPropertyFunction getGroupProperty;
    PRESServiceSetGroupListenerFunction setGroupListener;
    PRESServiceGetGroupListenerFunction getGroupListener;
    PRESServiceLookupEndpointFromGroupFunction lookupEndpointFromGroup;
    PRESServiceLookupEndpointByGuidFromGroupFunction lookupEndpointByGuidFromGroup;
    PRESServiceGroupOperationFunction destroyAllLocalEndpointsInGroup;
    PRESServiceCleanupFunction cleanup;
    PRESServiceFinalizeFilteredFunction finalizeFilteredRemoteReader;
    PRESServiceFinalizeFilteredFunction finalizeFilteredTypeWriter;
    PRESServiceGetLocalEndpointIteratorFunction getLocalReaderIterator;
    PRESServiceGetLocalEndpointIteratorFunction getLocalWriterIterator;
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
    PRES_PS_SERVICE_TABLE_REMOTE_PARTICIPANT_SHARE,
    PRES_PS_SERVICE_TABLE_COUNT
};

/* Most per-worker cursor handles of one table (twelve on the writer
 * table: 9 to 11 are the writer-history listener's, PsWriterHistoryListener.h). */
#define PRES_PS_SERVICE_TABLE_CURSOR_MAX 12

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
    /* The read and query conditions of all the service's readers, which the
     * property's readCondition and queryCondition maxima limit; changed
     * atomically by condition creation and deletion (PsReaderConditions.h). */
    int32_t readConditionCount;
    int32_t queryConditionCount;
    /* ---- Group creation and destruction (under the group table's lock) ---- */
    int32_t userPublisherCount;
    int32_t userSubscriberCount;
    /* ---- end ---- */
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
    /* The reader liveliness event lapsed: its last walk found no writer to
     * judge again (PsLivelinessMinimum.h); else the time it is armed for.
     * Under the service area. */
    int32_t readerLivelinessLapsed;
    struct ORXNtpTime readerLivelinessDue;
    /* + 1 for every remote writer of finite lease asserted (under the
     * service area; read atomically). */
    uint32_t readerLivelinessGeneration;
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
    /* The log lines of refused remote endpoints (limits and shares,
     * PsRemoteParticipantShare.h): 10 a second. */
    struct ORXOsapiRateLimiter remoteLimitRefusalLog;
    /* ---- remote endpoint assertion ---- */
    /* ---- Group event threads that did not stop in time (PsServiceGroup.cpp)
     * ---- */
    /* Kept (never freed while their thread may run) until they have
     * stopped; under the group table's lock. */
    struct PRESPsServiceStoppingEventThread *stoppingEventThreads;
    /* How long group destruction waits for each event thread (0: 10 s). */
    struct ORXNtpTime groupEventThreadStopTimeout;
    /* ---- Match removal (PsMatchRemoval.h) ---- */
    /* Removal events that could not be posted (counted, never reset), and
     * whether the next matching-table event must first remove every match
     * whose remote row is gone (set with each such failure). */
    int32_t matchRemovalPostFailureCount;
    int32_t orphanMatchSweepPending;
    /* The removal batch (PRESPsService_batchMatchRemoval): its records,
     * how many wait, and the room allocated (0: none). */
    struct PRESPsServiceMatchingRemovalEvent *matchRemovalBatch;
    int32_t matchRemovalBatchCount;
    int32_t matchRemovalBatchRoom;
    /* Matches unlinked by the removal, and user wrr and rrw records (the
     * match assertion counts them up). */
    int32_t userWriterMatchCount;
    int32_t userReaderMatchCount;
    /* The link operations the link events call (PsMatchingEvents.h);
     * null: the link event logs and drops. */
    const struct PRESPsServiceLinkOperations *linkOperations;
    /* How pending crypto-token messages are copied and given back
     * (PsPendingMatch.h); null: early tokens are refused. The serial
     * orders pending records by arrival. */
    const struct PRESPsServicePendingTokenOperations *pendingTokenOperations;
    uint64_t pendingMatchSerial;
    /* ---- end ---- */
};

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceCore_h */
