/* The participant record: the root object of the publication/subscription
 * core, one per domain participant. It keeps a copy of its property record,
 * its seventeen tables in the shared table database with a cursor per worker
 * for each, its fixed-size buffer pools, the security block handed in by the
 * caller and the bookkeeping of its lifecycle.
 *
 * This header holds the record and the operations of the record itself; the
 * table set-up used by creation and deletion is in Participant_impl.h, and
 * each table's operations are in the component that owns it (StringTable,
 * ContentFilterType, LocatorTable, ...).
 *
 * Locking: the record's fields are written under the participant exclusive
 * area once the participant exists; creation and deletion run on one thread.
 */
#ifndef pres_participant_Participant_h
#define pres_participant_Participant_h

#include <stdint.h>
#include <stdio.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/participant/RemoteParticipantSecurityMatching.h"
#include "pres/topicType/TopicTypeTable.h"
#include "pres/topicType/TypeObjectTable.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/WeakReference.h"

/* Lifecycle states (the first word of the record). */
#define PRES_PARTICIPANT_STATE_CREATED 0
#define PRES_PARTICIPANT_STATE_ENABLED 1
#define PRES_PARTICIPANT_STATE_WOKEN_FOR_SHUTDOWN 2
#define PRES_PARTICIPANT_STATE_SHUT_DOWN 3

/* Key size of the "string" table: the text with its NUL. */
#define PRES_PARTICIPANT_STRING_KEY_SIZE 256
#define PRES_PARTICIPANT_STRING_LENGTH_MAX (PRES_PARTICIPANT_STRING_KEY_SIZE - 1)

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct ORXCdrTypeObjectFactory;
struct ORXClock;
struct ORXOsapiFile;
struct ORXOsapiSemaphore;
struct ORXOsapiThreadFactory;
struct PRESEventThread;
struct PRESParticipantListener;
struct PRESParticipantRemoteOperations;
struct PRESParticipantServiceOperations;
struct ORXEventActiveDatabase;
struct PRESParticipantTableHooks;
struct PRESLocalParticipantConfigListener;
struct PRESRemoteParticipantPurgeListener;
struct PRESParticipantDiscoveryHooks;
struct PRESPsLocatorPingChannel;
struct PRESService;
struct PRESSecurityInterceptor;
struct PRESTypeObjectV2State;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKFastBufferPool;
struct VRAKObjectPerWorker;
struct VRAKPluggableMemoryAllocator;
struct VRAKWorker;
struct VRAKWorkerFactory;

/* The tables of a participant, in the order creation makes them. */
enum PRESParticipantTable {
    PRES_PARTICIPANT_TABLE_STRING = 0,
    PRES_PARTICIPANT_TABLE_TYPE_OBJECT,
    PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2,
    PRES_PARTICIPANT_TABLE_LOCAL_TYPE,
    PRES_PARTICIPANT_TABLE_LOCAL_TOPIC,
    PRES_PARTICIPANT_TABLE_FLOW_CONTROLLER,
    PRES_PARTICIPANT_TABLE_CONTENT_FILTERED_TOPIC,
    PRES_PARTICIPANT_TABLE_CONTENT_FILTER_TYPE,
    PRES_PARTICIPANT_TABLE_CONTENT_FILTERED_GROUP,
    PRES_PARTICIPANT_TABLE_TOPIC_TYPE,
    PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY,
    PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT,
    PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION,
    PRES_PARTICIPANT_TABLE_IGNORED_ENTITY,
    PRES_PARTICIPANT_TABLE_IGNORED_LOCATOR,
    PRES_PARTICIPANT_TABLE_TOPIC_SEMAPHORE,
    PRES_PARTICIPANT_TABLE_LOCATOR_REMOTE_PARTICIPANT,
    PRES_PARTICIPANT_TABLE_COUNT
};

/* One {function, parameter} listener posted on the facade's event
 * generator. */
struct PRESParticipantEventListener {
    void *function;
    void *parameter;
};

/* The caller's hooks for topics, content-filtered topics and flow
 * controllers whose record carried a user object. */
struct PRESParticipantEntityFinalizationHook {
    void (*function)(void *parameter, void *userObject, struct VRAKWorker *worker);
    void *parameter;
};
struct PRESParticipantEntityFinalizationHooks {
    struct PRESParticipantEntityFinalizationHook topic;
    struct PRESParticipantEntityFinalizationHook contentFilteredTopic;
    struct PRESParticipantEntityFinalizationHook flowController;
};

/* What unregistering a content filter class tells the attached
 * publication/subscription service: filtered remote readers of the class
 * (by the class record's weak reference) and filtered type writers (by the
 * name's weak reference) are finalized. Filled when the service is
 * attached; null functions: nothing to tell. A failure fails the
 * unregistration. */
struct PRESParticipantFilterServiceHooks {
    int32_t (*finalizeFilteredRemoteReader)(void *service, const struct VRAKWeakReference *filterTypeRecord,
                                            struct VRAKWorker *worker);
    int32_t (*finalizeFilteredTypeWriter)(void *service, const struct VRAKWeakReference *filterName,
                                          struct VRAKWorker *worker);
    void *service;
};

struct PRESParticipantSerializedData {
    int32_t length;
    void *buffer;
};

struct PRESParticipant {
    int32_t state; /* PRES_PARTICIPANT_STATE_* */
    struct MIGRtpsGuid guid;
    struct PRESParticipant *self;
    struct PRESStatusCondition statusCondition;
    void *userObject; /* after the fixed record, or null */
    struct PRESParticipantProperty property;
    struct PRESRemoteParticipantPurgeListener *purgeListener;
    /* Frees purgeListener at the participant's deletion (the facade's event
     * thread gone); set by whoever made the listener, null: not freed. */
    void (*purgeListenerDelete)(struct PRESRemoteParticipantPurgeListener *listener);
    /* Cursor per worker of each table; null for a table not created. */
    struct VRAKCursorPerWorker *stringCursor;
    struct VRAKCursorPerWorker *typeObjectCursor;
    struct VRAKCursorPerWorker *typeObjectV2Cursor;
    struct VRAKCursorPerWorker *typeObjectV2DependenciesCursor; /* "GetTypeDependencies" */
    struct VRAKCursorPerWorker *typeObjectV2TertiaryCursor;
    struct VRAKCursorPerWorker *localTypeCursor;
    struct VRAKCursorPerWorker *localTopicCursor;
    struct VRAKCursorPerWorker *localTopicSecondCursor;
    struct VRAKCursorPerWorker *contentFilteredTopicCursor;
    struct VRAKCursorPerWorker *contentFilterTypeCursor;
    struct VRAKCursorPerWorker *contentFilteredGroupCursor;
    struct VRAKCursorPerWorker *topicTypeCursor;
    struct VRAKCursorPerWorker *topicTypeSecondCursor;
    struct VRAKCursorPerWorker *flowControllerCursor;
    struct VRAKCursorPerWorker *remoteParticipantSecurityCursor;
    struct VRAKCursorPerWorker *remoteParticipantSecuritySecondCursor;
    struct VRAKCursorPerWorker *remoteParticipantSecurityThirdCursor;
    struct VRAKCursorPerWorker *remoteParticipantCursor;
    struct VRAKCursorPerWorker *remoteParticipantPendingAuthenticationCursor;
    struct VRAKCursorPerWorker *remoteParticipantSecondCursor;
    struct VRAKCursorPerWorker *ignoredEntityCursor;
    struct VRAKCursorPerWorker *ignoredLocatorCursor;
    struct VRAKCursorPerWorker *topicSemaphoreCursor;
    struct VRAKCursorPerWorker *locatorRemoteParticipantCursor;
    struct VRAKObjectPerWorker *topicSemaphorePerWorker; /* a binary semaphore per worker */
    const struct PRESService *service;
    const struct PRESParticipantListener *listener;
    uint32_t listenerMask;
    const struct PRESLocalParticipantConfigListener *localParticipantConfigListener;
    int32_t preShutdownDone;
    struct VRAKDatabase *database;
    struct VRAKWorkerFactory *workerFactory;
    struct COMMENDFacade *facade;
    struct ORXClock *clock;
    struct VRAKExclusiveArea *exclusiveArea;
    struct VRAKExclusiveArea *topicExclusiveArea;
    struct ORXNtpTime enableTime;
    struct ORXNtpTime livelinessTimes[4]; /* the first two start infinite */
    int32_t livelinessCounters[2];
    struct ORXOsapiSemaphore *semaphore;
    struct VRAKFastBufferPool *remoteParticipantUserDataPool;
    struct VRAKFastBufferPool *localTopicTopicDataPool;
    struct VRAKFastBufferPool *contentFilterPropertyPool;
    struct ORXCdrTypeObjectFactory *typeObjectFactory;
    char *typeObjectSerializationBuffer;
    struct VRAKFastBufferPool *remoteParticipantPropertyListPool;
    struct VRAKFastBufferPool *remoteParticipantNamePool;
    struct VRAKFastBufferPool *sampleHashPool;
    /* Inconsistent-topic invocation and notification, security channel
     * write and key-revision broadcast, authentication-in-progress check,
     * remote participant removal, remote participant security removal,
     * key-revision acknowledgement check. */
    struct PRESParticipantEventListener eventListeners[8];
    struct ORXNtpTime authenticationTimeout;
    struct ORXNtpTime authenticationRequestTimeout;
    struct ORXNtpTime authenticationRequestDelay;
    /* An authentication that takes longer is logged (infinite: never). */
    struct ORXNtpTime authenticationLoggingThreshold;
    struct ORXNtpTime maxKeyRedistributionDelay;
    int32_t topicCounter;
    const struct PRESParticipantEntityFinalizationHooks *entityFinalizationHooks; /* may be null */
    struct VRAKFastBufferPool *remoteParticipantTransportInfoPool;
    struct VRAKInlineList ignoredEntityList;
    struct ORXOsapiThreadFactory *eventThreadFactory;
    int32_t postEnabled;
    void *participantChannels[2];
    struct PRESParticipantSecurity security;
    struct PRESEventThread *remoteCredentialThread;
    struct PRESEventThread *localCredentialThread;
    void *securityChannel;
    uint32_t builtinChannelSecurityAttributes[19];
    void *removedIdentityList;
    int32_t disableParticipantSecurityInfoValidation;
    int32_t keyRevisionMaxHistoryDepth;
    int32_t disableSignatureValidation;
    struct ORXNtpTime expirationAdvanceNotice;
    struct ORXNtpTime certificateStatusAdvanceUpdate;
    struct ORXNtpTime expirationAdvanceNoticeReminderPeriod;
    struct ORXNtpTime authenticationHandshakeResendPeriod;
    void *securityBuffer;
    FILE *signatureStateFile; /* the signature state file, or null */
    struct VRAKFastBufferPool *interceptorStatePool;
    char *subjectNameWhitelist;
    char *subjectNameWhitelistTokens;
    void *subjectNameWhitelistSkiplist;
    char *domainTagCopy; /* the domain tag when not in the property list */
    void *builtinTopicDataSerializer;
    struct PRESParticipantSerializedData serializedBigEndian;
    struct PRESParticipantSerializedData serializedLittleEndian;
    int32_t serializedCapacity;
    uint32_t epochId;
    uint64_t sessionEpoch;
    int32_t statelessDiscoveryReader;
    int32_t serviceWord;
    struct VRAKCursorPerWorker *partitionCursor;
    struct VRAKCursorPerWorker *partitionSecondCursor;
    struct VRAKExclusiveArea *remoteRecordExclusiveArea;
    struct VRAKWeakReference participantPartition;
    uint32_t enabledVendorBuiltinEndpointMask;
    void *instanceStateRequestService;
    int32_t hasRtpsInitialPeer;
    struct PRESTypeObjectV2State *typeObjectV2State;
    struct VRAKPluggableMemoryAllocator *localEndpointLocatorAllocator;
    uint32_t compatibilityWord;
    /* Further members of this implementation: the weak reference of each
     * table (manager null for a table not created) and of the partition
     * table. */
    struct VRAKWeakReference tables[PRES_PARTICIPANT_TABLE_COUNT];
    struct VRAKWeakReference partitionTable;
    struct PRESParticipantFilterServiceHooks filterServiceHooks;
    const struct PRESParticipantTableHooks *tableHooks; /* set by creation; never null after it */
    struct ORXEventActiveDatabase *activeDatabase;      /* the table-database record creation was given */
    /* The capacity of serializedLittleEndian's buffer (serializedCapacity is
     * serializedBigEndian's): each buffer grows on its own. */
    int32_t serializedLittleEndianCapacity;
    /* The contexts of the type components' tables. Creation fills them when
     * it makes the "typeObject", "typeObjectV2" and "topicType" tables (the
     * table references and cursors above are copies of theirs); a table not
     * made leaves its context zero-filled. */
    struct PRESTypeObjectTable typeObjectTable;
    struct PRESTypeObjectV2Table typeObjectV2Table;
    struct PRESTopicTypeTable topicTypeTable;
    /* The security plug-ins' interceptor, read for the size of transformed
     * data; null: data is not transformed. */
    const struct PRESSecurityInterceptor *securityInterceptor;
    /* The remote-participant component's operations the participant's
     * events call (ParticipantEvents.h); null until it installs them. */
    const struct PRESParticipantRemoteOperations *remoteOperations;
    /* The latest key revision created and the latest activated: a new one
     * is started only once the previous one is active. */
    uint32_t latestCreatedKeyRevision;
    uint32_t latestActivatedKeyRevision;
    /* The attached publication/subscription service's participant-wide
     * operations (ParticipantEnable.h); null: no service attached. */
    const struct PRESParticipantServiceOperations *serviceOperations;
    /* The key revision every authorized remote participant must have
     * acknowledged, compared as (high word, low word); written under the
     * participant exclusive area. */
    uint32_t requiredKeyRevision[2];
    /* The remote-participant and built-in channel components' operations
     * (ParticipantDiscoveryHooks.h); null until they attach. */
    const struct PRESParticipantDiscoveryHooks *discoveryHooks;
    /* ---- locator ping channel ---- */
    /* The locator ping channel that remote endpoints' destinations are
     * handed to (its operations: pres/psService/PsRemoteEndpoint.h); null
     * until its owner sets it (PRESParticipant_setLocatorPingChannel). Not
     * owned. */
    const struct PRESPsLocatorPingChannel *locatorPingChannel;
    /* ---- end ---- */
    /* ---- remote participant queries (RemoteParticipantQueries.h) ---- */
    /* How directed-write GUIDs are read: PRES_DIRECTED_WRITE_SERIALIZATION_*
     * or 0 (per sender). */
    int32_t directedWriteSerializationKind;
    /* ---- end ---- */
    /* ---- automatic liveliness rate (ParticipantLiveliness.h) ---- */
    /* Index 0: writers not liveliness-protected, 1: protected. The period
     * the service last asked for, and the rate in force; both start
     * infinite. Under the participant exclusive area. */
    struct ORXNtpTime requestedAutomaticLivelinessPeriod[2];
    struct ORXNtpTime automaticLivelinessRate[2];
    /* ---- end ---- */
    /* ---- local security settings (RemoteParticipantSecurityMatching.h) ---- */
    /* What remote participants' security info is matched against; zero
     * until PRESParticipant_setLocalSecurityInfo. */
    struct PRESParticipantLocalSecurityInfo localSecurityInfo;
    /* ---- end ---- */
    /* ---- discovery signatures and key revisions (RemoteParticipantSignedData.h,
     * RemoteParticipantSecurityStatus.h) ---- */
    /* 1 once more key revisions were created than the plug-in keeps. */
    int32_t keyRevisionHistoryFilled;
    /* 1 once the service created a reliable writer with payload or key
     * protection (the plug-in then keeps up to
     * PRES_PARTICIPANT_KEPT_KEY_REVISIONS_MAX revisions, else 1); set by
     * the service's endpoint creation (atomically: read under the
     * participant exclusive area), never cleared. */
    int32_t hasProtectedReliableWriter;
    /* The held key revision message of service id 8, filled in place by
     * the plug-in with each new revision; a security channel sample or
     * null. */
    void *keyRevisionInfoMessage;
    /* ---- end ---- */
};

/* 1 when the participant is enabled (state 1). */
ORXDllExport int32_t PRESParticipant_isEnabled(const struct PRESParticipant *participant) ORX_NOEXCEPT;

/* Key printer of the "string" table: the indent, "label: " when a label is
 * given, then the string and a new line ("NULL\n" for a null string). */
ORXDllExport void PRESParticipant_printString(const void *string, const char *label, int32_t indent) ORX_NOEXCEPT;
/* Hash of the "string" table: the string's length modulo the bucket count. */
ORXDllExport int32_t PRESParticipant_hashString(const void *string, int32_t bucketCount) ORX_NOEXCEPT;

/* Record finalizer of the "typeObject" table (parameter: the participant's
 * TypeObject factory, not the participant: the table's records are freed at
 * a database clean-up that may come after the participant is deleted; the
 * table owns the factory from its creation on and deletes it when the table
 * is finalized): deletes the TypeObject the record's read-only area points
 * to through the factory. Nothing for a null pointer or without factory. */
ORXDllExport void PRESParticipant_finalizeTypeObjectRecord(void *typeObjectFactory, const void *key,
                                                           const void *readOnlyArea, void *readWriteArea,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies the caller's property record over the participant's copy, except
 * the members the participant keeps its own buffers for (transport info
 * list, user data, property list, participant and role names) and
 * autoenableCreatedEntities; then adds bits 0-1 of builtinEndpointsToAdd to
 * the vendor built-in endpoint mask and, when typeObjectMaxSerializedLength
 * is not 0, bits 12-15 to the built-in endpoint mask. Filling the kept
 * members from the caller's record is the property-change operation's
 * (storing the mutable property). Always 1. */
ORXDllExport int32_t PRESParticipant_copyProperty(struct PRESParticipant *participant,
                                                  const struct PRESParticipantProperty *property) ORX_NOEXCEPT;

/* A binary semaphore, initially unavailable, for one worker; and its
 * deletion. The per-worker object of the topicSemaphore table. */
ORXDllExport struct ORXOsapiSemaphore *PRESParticipant_newTopicSemaphore(void) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_deleteTopicSemaphore(struct ORXOsapiSemaphore *semaphore) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_Participant_h */
