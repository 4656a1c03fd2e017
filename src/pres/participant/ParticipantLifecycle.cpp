/* Participant creation, shutdown and deletion. See ParticipantLifecycle.h. */
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantRemoteCredential.h"

#include <errno.h>
#include <string.h>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "commend/activeFacade/ActiveFacade.h"
#include "commend/passiveFacade/PassiveFacade.h"
#include "event/activeDatabase/ActiveDatabase.h"
#include "event/timer/Timer.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "pres/ConditionWaitset/Condition.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/ParticipantPropertyChange.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const CREATE = "PRESParticipant_new";
const char *const SHUTDOWN = "PRESParticipant_shutdown";
const char *const DELETE = "PRESParticipant_delete";

/* What creation was handed besides the property. */
struct CreationContext {
    const MIGRtpsGuid *guid;
    ORXNetioConfigurator *configurator;
    VRAKWorkerFactory *workerFactory;
    ORXEventActiveDatabase *activeDatabase;
    ORXClock *clock;
    ORXClock *timestampClock;
    VRAKExclusiveArea *participantEa;
    VRAKExclusiveArea *topicEa;
    VRAKExclusiveArea *remoteRecordEa;
    const COMMENDActiveFacadeThreadListener *threadListener;
    const PRESParticipantEntityFinalizationHooks *entityFinalizationHooks;
    const PRESParticipantListener *listener;
    uint32_t listenerMask;
    const PRESParticipantSecurity *security;
    ORXOsapiThreadFactory *receiveThreadFactory;
    ORXOsapiThreadFactory *eventThreadFactory;
    ORXOsapiThreadFactory *jobDispatcherThreadFactory;
};

bool passive(const PRESParticipant *participant) noexcept { return participant->property.passiveFacade != 0; }

bool createTypeObjectStore(PRESParticipant *participant) noexcept
{
    const PRESParticipantProperty &p = participant->property;
    if (p.typeObjectMaxDeserializedLength != 0) {
        const VRAKFastBufferPoolGrowthProperty growth = {p.typeObjectTable.initial, p.typeObjectTable.maximal,
                                                         p.typeObjectTable.increment};
        participant->typeObjectFactory =
            ORXCdrTypeObjectFactory_new(p.typeObjectMaxSerializedLength, p.typeObjectMaxDeserializedLength,
                                        p.serializedTypeObjectDynamicAllocationThreshold,
                                        p.deserializedTypeObjectDynamicAllocationThreshold, &growth);
        if (participant->typeObjectFactory == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_CREATION_FAILURE_s, "typeObjectFactory");
            return false;
        }
    }
    if (p.typeObjectMaxSerializedLength > 0 &&
        !ORXOsapiHeap_allocateString(&participant->typeObjectSerializationBuffer, p.typeObjectMaxSerializedLength)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_CREATION_FAILURE_s, "typeObjectSerializationBuffer");
        return false;
    }
    return true;
}

/* The header, the kept arguments and the exclusive areas. */
bool storeArguments(PRESParticipant *participant, const CreationContext &c, VRAKWorker *worker) noexcept
{
    participant->guid = *c.guid;
    participant->self = participant;
    if (PRESStatusCondition_initialize(&participant->statusCondition, c.participantEa, worker) != PRES_RETURN_OK) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_CREATION_FAILURE_s, "statusCondition");
        return false;
    }
    (void)PRESParticipant_copyProperty(participant, &participant->property);
    participant->listener = c.listener;
    participant->listenerMask = c.listenerMask;
    PRESParticipant_fillEventListeners(participant);
    participant->clock = c.clock;
    participant->exclusiveArea = c.participantEa;
    participant->topicExclusiveArea = c.topicEa;
    participant->entityFinalizationHooks = c.entityFinalizationHooks;
    participant->workerFactory = c.workerFactory;
    participant->remoteRecordExclusiveArea = c.remoteRecordEa;
    participant->activeDatabase = c.activeDatabase;
    participant->database = c.activeDatabase != nullptr ? c.activeDatabase->database : nullptr;
    if (participant->database == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_CREATION_FAILURE_s, "db");
        return false;
    }
    participant->preShutdownDone = 0;
    return true;
}

bool createFacade(PRESParticipant *participant, const CreationContext &c, VRAKWorker *worker) noexcept
{
    COMMENDActiveFacadeProperty facadeProperty;
    if (!PRESParticipant_readFacadeProperty(&facadeProperty, &participant->property)) return false;
    MIGRtpsGuidPrefix &prefix = facadeProperty.guidPrefix;
    if (prefix.hostId == 0 && prefix.appId == 0 && prefix.instanceId == 0) {
        /* A property without the facade's prefix (the defaults): the
         * participant's own. */
        prefix = {participant->guid.hostId, participant->guid.appId, participant->guid.instanceId};
    }
    if (passive(participant)) {
        COMMENDPassiveFacade *f =
            COMMENDPassiveFacade_new(c.workerFactory, participant->database, c.participantEa, c.clock, c.timestampClock,
                                     &facadeProperty, c.configurator, worker);
        participant->facade = f != nullptr ? &f->head : nullptr;
    } else {
        COMMENDActiveFacade *f =
            COMMENDActiveFacade_new(c.workerFactory, c.activeDatabase, c.participantEa, c.clock, c.timestampClock,
                                    c.threadListener, &facadeProperty, c.configurator, c.receiveThreadFactory,
                                    c.eventThreadFactory, c.jobDispatcherThreadFactory, worker);
        participant->facade = f != nullptr ? &f->head : nullptr;
    }
    if (participant->facade == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_CREATION_FAILURE_s, "facade");
        return false;
    }
    participant->eventThreadFactory = c.eventThreadFactory;
    return true;
}

bool createTablesAndMutex(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    if (!PRESParticipant_createTables(participant, worker)) return false;
    if (!PRESContentFilteredTopic_registerDefaultFilter(participant, worker)) return false;
    participant->semaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (participant->semaphore == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_CREATION_FAILURE_s, "Semaphore");
        return false;
    }
    return true;
}

/* The members the participant owns on the heap (locator host names, the
 * type-request filter) are not the participant's until adopted below:
 * deletion frees them. */
void detachOwnedMembers(PRESParticipantProperty *own) noexcept
{
    own->requestTypesFilter = nullptr;
    own->domainTag = nullptr;
    own->partition = PRESSequenceString{0, 0, nullptr};
    own->builtinUnicastLocators.count = 0;
    own->defaultUnicastLocators.count = 0;
    own->builtinMulticastLocators.count = 0;
    own->defaultMulticastLocators.count = 0;
    for (ORXNetioLocator &l : own->builtinUnicastLocators.locators) ORXNetioLocator_initialize(&l);
    for (ORXNetioLocator &l : own->defaultUnicastLocators.locators) ORXNetioLocator_initialize(&l);
    for (ORXNetioLocator &l : own->builtinMulticastLocators.locators) ORXNetioLocator_initialize(&l);
    for (ORXNetioLocator &l : own->defaultMulticastLocators.locators) ORXNetioLocator_initialize(&l);
}

/* The mutable members still name the caller's buffers: take their values
 * into the participant's own. */
bool adoptMutableProperty(PRESParticipant *participant, const PRESParticipantProperty &given,
                          VRAKWorker *worker) noexcept
{
    PRESParticipantProperty &own = participant->property;
    own.userData = PRESSequenceOctet{0, 0, nullptr};
    own.propertyList = PRESSequenceProperty{};
    own.participantName = nullptr;
    own.participantRoleName = nullptr;
    return PRESParticipant_storeMutableProperty(participant, nullptr, &given, worker) == PRES_RETURN_OK;
}

bool build(PRESParticipant *participant, const CreationContext &c, VRAKWorker *worker) noexcept
{
    const PRESParticipantProperty given = participant->property;
    detachOwnedMembers(&participant->property);
    participant->serviceWord = 0;
    participant->tableHooks = &PRES_PARTICIPANT_TABLE_HOOKS;
    if (!PRESParticipant_setupSecurity(participant, &participant->property, c.security, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                    "security\n");
        return false;
    }
    if (!PRESParticipant_createPools(participant) || !createTypeObjectStore(participant) ||
        !storeArguments(participant, c, worker) || !createFacade(participant, c, worker) ||
        !createTablesAndMutex(participant, worker) ||
        !PRESParticipant_setupEpochs(participant, &participant->property) ||
        !PRESParticipant_readDirectedWriteSerializationKind(participant) ||
        !adoptMutableProperty(participant, given, worker)) {
        return false;
    }
    participant->compatibilityWord = participant->property.compatibilityWord;
    participant->state = PRES_PARTICIPANT_STATE_CREATED;
    return true;
}

/* Takes a half-built participant down through the normal path. Its threads
 * must have stopped before its tables go: when they do not stop after a few
 * wake-ups, the participant is left allocated (logged) rather than freed
 * under a running thread. */
void undoCreation(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    constexpr int kWakeupAttempts = 3;
    if (participant->exclusiveArea != nullptr) {
        if (!PRESParticipant_preShutdown(participant, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_ANY_FAILURE_s,
                                   "notify participant core that we are about to shutdown");
        }
        bool woken = false;
        for (int attempt = 0; attempt < kWakeupAttempts && !woken; ++attempt) {
            woken = PRESParticipant_preShutdownWakeup(participant, nullptr, worker) != 0;
        }
        if (!woken) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_ANY_FAILURE_s,
                                   "wake up participant core for shutdown: threads still run, the participant is "
                                   "left allocated");
            return;
        }
        if (!PRESParticipant_shutdown(participant, nullptr, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_LOG_ANY_FAILURE_s, "shut down participant core");
        }
    } else {
        /* Read by the credential threads while they run. */
        __atomic_store_n(&participant->state, PRES_PARTICIPANT_STATE_SHUT_DOWN, __ATOMIC_RELEASE);
    }
    (void)PRESParticipant_delete(participant, nullptr, worker);
}

/* Records in a table (through its first cursor); -1 when the cursor cannot
 * start (logged), 0 for a table that does not exist. */
int32_t recordCount(VRAKCursorPerWorker *perWorker, const char *name, VRAKWorker *worker) noexcept
{
    if (perWorker == nullptr) return 0;
    VRAKCursor *cursor = PRESParticipant_startCursor(perWorker, name, 0, SHUTDOWN, worker);
    if (cursor == nullptr) return -1;
    const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count;
}

/* Refuses (0) while topics or flow controllers remain. */
bool checkEmpty(PRESParticipant *participant, int32_t *failReason, VRAKWorker *worker) noexcept
{
    const int32_t topics = recordCount(participant->localTopicCursor, "localTopic", worker);
    if (topics < 0) return false;
    if (topics > 0) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, SHUTDOWN, PRES_LOG_PARTICIPANT_HAS_TOPICS_d, topics);
        if (failReason != nullptr) *failReason = PRES_RETURN_ENTITY_NOT_EMPTY;
        return false;
    }
    const int32_t controllers = recordCount(participant->flowControllerCursor, "flowController", worker);
    if (controllers < 0) return false;
    if (controllers > 0) {
        PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, SHUTDOWN, PRES_LOG_PARTICIPANT_HAS_FLOW_CONTROLLERS_d, controllers);
        if (failReason != nullptr) *failReason = PRES_RETURN_ENTITY_NOT_EMPTY;
        return false;
    }
    return true;
}

/* The order in which shutdown removes the tables. */
const PRESParticipantTable REMOVAL_ORDER[] = {
    PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT,
    PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION,
    PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY,
    PRES_PARTICIPANT_TABLE_TOPIC_TYPE,
    PRES_PARTICIPANT_TABLE_TYPE_OBJECT,
    PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2,
    PRES_PARTICIPANT_TABLE_LOCAL_TYPE,
    PRES_PARTICIPANT_TABLE_LOCAL_TOPIC,
    PRES_PARTICIPANT_TABLE_FLOW_CONTROLLER,
    PRES_PARTICIPANT_TABLE_STRING,
    PRES_PARTICIPANT_TABLE_IGNORED_ENTITY,
    PRES_PARTICIPANT_TABLE_IGNORED_LOCATOR,
    PRES_PARTICIPANT_TABLE_CONTENT_FILTERED_TOPIC,
    PRES_PARTICIPANT_TABLE_CONTENT_FILTER_TYPE,
    PRES_PARTICIPANT_TABLE_CONTENT_FILTERED_GROUP,
    PRES_PARTICIPANT_TABLE_TOPIC_SEMAPHORE,
    PRES_PARTICIPANT_TABLE_LOCATOR_REMOTE_PARTICIPANT,
};

void logTableRemovalFailure(PRESParticipantTable table) noexcept
{
    const char *name = PRES_PARTICIPANT_TABLE_NAMES[table];
    if (table == PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SHUTDOWN, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s table", name);
    } else if (table == PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SHUTDOWN, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "\"%s\" table",
                                    name);
    } else {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SHUTDOWN, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, name);
    }
}

bool removeTablesInOrder(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    for (const PRESParticipantTable table : REMOVAL_ORDER) {
        VRAKWeakReference *reference = &participant->tables[table];
        if (reference->manager == nullptr) continue;
        if (!VRAKDatabase_removeTable(participant->database, reference, worker)) {
            logTableRemovalFailure(table);
            return false;
        }
        *reference = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
    }
    return PRESParticipant_removePartitionTableAfterRecords(participant, worker) != 0;
}

bool stopActiveFacade(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    if (passive(participant) || participant->facade == nullptr) return true;
    COMMENDActiveFacade *facade = reinterpret_cast<COMMENDActiveFacade *>(participant->facade);
    /* A shutdown repeated after a later step failed: the facade is down. */
    if (__atomic_load_n(&facade->state, __ATOMIC_ACQUIRE) == COMMEND_ACTIVE_FACADE_STATE_SHUT_DOWN) return true;
    if (!COMMENDActiveFacade_shutdown(facade, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SHUTDOWN, ORX_LOG_DESTRUCTION_FAILURE_s, "facade");
        return false;
    }
    return true;
}

bool finalizeCredentialThread(PRESParticipant *participant, PRESEventThread **thread, const char *what) noexcept
{
    if (*thread == nullptr) return true;
    /* Without an active facade nothing else waits for the thread's end
     * (with one, the facade's shutdown did): at most the facade's wait. */
    (void)PRESEventThread_waitForShutdown(*thread, &participant->property.facadeProperty.shutdownWaitMax);
    if (!PRESEventThread_finalize(*thread)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DELETE, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "%s", what);
        return false;
    }
    ORXOsapiHeap_freeStructure(*thread);
    *thread = nullptr;
    return true;
}

void returnTokens(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    if (suite == nullptr) return;
    if (suite->returnPermissionsToken != nullptr &&
        !suite->returnPermissionsToken(suite, &participant->property.permissionsToken,
                                       participant->security.localPermissionsHandle, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DELETE, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                                    "Permissions token.\n");
    }
    if (suite->returnIdentityToken != nullptr &&
        !suite->returnIdentityToken(suite, &participant->property.identityToken,
                                    participant->security.localIdentityHandle, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DELETE, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s",
                                    "Identity token.\n");
    }
}

void deleteFacade(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    if (participant->facade == nullptr) return;
    if (passive(participant)) {
        COMMENDPassiveFacade_delete(reinterpret_cast<COMMENDPassiveFacade *>(participant->facade), worker);
    } else {
        COMMENDActiveFacade_delete(reinterpret_cast<COMMENDActiveFacade *>(participant->facade), worker);
    }
    participant->facade = nullptr;
}

void closeStateFile(PRESParticipant *participant) noexcept
{
    if (participant->signatureStateFile == nullptr) return;
    if (fclose(participant->signatureStateFile) != 0) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DELETE, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, "%s: %s",
                                    "Signature state file", strerror(errno));
    }
    participant->signatureStateFile = nullptr;
}

void freeStores(PRESParticipant *participant) noexcept
{
    PRESParticipant_finalizeMutableProperty(participant);
    PRESParticipant_deletePools(participant);
    /* The tables were removed and the database cleaned up before: no record
     * holds a TypeObject of the factory any more. */
    if (participant->typeObjectFactory != nullptr) {
        ORXCdrTypeObjectFactory_delete(participant->typeObjectFactory);
    }
    participant->typeObjectFactory = nullptr;
    if (participant->typeObjectSerializationBuffer != nullptr) {
        ORXOsapiHeap_freeString(participant->typeObjectSerializationBuffer);
    }
    participant->typeObjectSerializationBuffer = nullptr;
}

int32_t shutDownTables(PRESParticipant *participant, int32_t *failReason, VRAKWorker *worker) noexcept;

} // namespace

struct PRESParticipant *PRESParticipant_new(
    const struct MIGRtpsGuid *guid, struct ORXNetioConfigurator *configurator, struct VRAKWorkerFactory *workerFactory,
    struct ORXEventActiveDatabase *activeDatabase, struct ORXClock *clock, struct ORXClock *timestampClock,
    struct VRAKExclusiveArea *participantExclusiveArea, struct VRAKExclusiveArea *topicExclusiveArea,
    struct VRAKExclusiveArea *remoteRecordExclusiveArea, const struct COMMENDActiveFacadeThreadListener *threadListener,
    const struct PRESParticipantEntityFinalizationHooks *entityFinalizationHooks,
    const struct PRESParticipantProperty *property, const struct PRESParticipantListener *listener,
    uint32_t listenerMask, const struct PRESParticipantSecurity *security,
    struct ORXOsapiThreadFactory *receiveThreadFactory, struct ORXOsapiThreadFactory *eventThreadFactory,
    struct ORXOsapiThreadFactory *jobDispatcherThreadFactory, struct VRAKWorker *worker) noexcept
{
    const CreationContext context = {guid,
                                     configurator,
                                     workerFactory,
                                     activeDatabase,
                                     clock,
                                     timestampClock,
                                     participantExclusiveArea,
                                     topicExclusiveArea,
                                     remoteRecordExclusiveArea,
                                     threadListener,
                                     entityFinalizationHooks,
                                     listener,
                                     listenerMask,
                                     security,
                                     receiveThreadFactory,
                                     eventThreadFactory,
                                     jobDispatcherThreadFactory};
    PRESParticipantProperty defaults;
    if (property == nullptr) {
        /* The defaults, with the facade's own: a zero-filled facade
         * property gives a facade that cannot wait for its threads. */
        PRESParticipantProperty_initializeDefault(&defaults);
        COMMENDActiveFacadeProperty_initialize(&defaults.facadeProperty);
        property = &defaults;
    }
    PRESParticipant *participant = PRESParticipant_allocateRecord(property);
    if (participant == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CREATE, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                               (int)sizeof(PRESParticipant));
        return nullptr;
    }
    if (!build(participant, context, worker)) {
        undoCreation(participant, worker);
        return nullptr;
    }
    return participant;
}

int32_t PRESParticipant_preShutdown(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_preShutdown", ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    if (!participant->preShutdownDone) {
        const PRESLocalParticipantConfigListener *listener = participant->localParticipantConfigListener;
        if (listener != nullptr && listener->onBeforeLocalParticipantShutdown != nullptr) {
            (void)listener->onBeforeLocalParticipantShutdown(listener, &participant->guid, worker);
        }
        participant->preShutdownDone = 1;
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_preShutdown", ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return 1;
}

int32_t PRESParticipant_preShutdownWakeup(struct PRESParticipant *participant, int32_t *failReason,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_preShutdownWakeup";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    struct {
        PRESEventThread *thread;
        const char *what;
    } threads[] = {{participant->localCredentialThread, "local security credential event thread"},
                   {participant->remoteCredentialThread, "remote security credential event thread"}};
    for (const auto &t : threads) {
        if (t.thread != nullptr && !PRESEventThread_shutdown(t.thread, worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_SHUTDOWN_TEMPLATE, "%s", t.what);
            return 0;
        }
    }
    if (participant->facade != nullptr) {
        const int32_t ok = passive(participant)
                               ? COMMENDPassiveFacade_preShutdownWakeup(
                                     reinterpret_cast<COMMENDPassiveFacade *>(participant->facade), worker)
                               : COMMENDActiveFacade_preShutdownWakeup(
                                     reinterpret_cast<COMMENDActiveFacade *>(participant->facade), worker);
        if (!ok) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "%s", "facade");
            return 0;
        }
    }
    /* Read by the credential threads while they run. */
    __atomic_store_n(&participant->state, PRES_PARTICIPANT_STATE_WOKEN_FOR_SHUTDOWN, __ATOMIC_RELEASE);
    return 1;
}

int32_t PRESParticipant_shutdown(struct PRESParticipant *participant, int32_t *failReason,
                                 struct VRAKWorker *worker) noexcept
{
    const int32_t result = shutDownTables(participant, failReason, worker);
    const PRESLocalParticipantConfigListener *listener = participant->localParticipantConfigListener;
    if (listener != nullptr && listener->onAfterLocalParticipantShutdown != nullptr) {
        (void)listener->onAfterLocalParticipantShutdown(listener, &participant->guid, worker);
    }
    return result;
}

namespace {

/* The shutdown up to the configuration listener's call. */
int32_t shutDownTables(PRESParticipant *participant, int32_t *failReason, VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    /* Refuse before anything is released, so that a refused shutdown leaves
     * a usable participant. */
    if (!checkEmpty(participant, failReason, worker)) return 0;
    const PRESParticipantTableHooks *hooks = participant->tableHooks;
    if (hooks != nullptr && hooks->unregisterAllTypes != nullptr && !hooks->unregisterAllTypes(participant, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SHUTDOWN, ORX_LOG_DESTRUCTION_FAILURE_s, "unregisterAllTypes");
        return 0;
    }
    if (hooks != nullptr && hooks->finalizeAllTypeObjectV2RWAreas != nullptr &&
        participant->tables[PRES_PARTICIPANT_TABLE_TYPE_OBJECT_V2].manager != nullptr) {
        hooks->finalizeAllTypeObjectV2RWAreas(participant, worker);
    }
    if (!stopActiveFacade(participant, worker)) return 0;
    ORXEventActiveDatabase *record = participant->activeDatabase;
    if (!passive(participant) && record != nullptr && record->timer != nullptr && record->timer->wakeup != nullptr &&
        !record->timer->wakeup(record->timer)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SHUTDOWN, ORX_LOG_DESTRUCTION_FAILURE_s, "wake up db");
        return 0;
    }
    if (!removeTablesInOrder(participant, worker)) return 0;
    /* Read by the credential threads while they run. */
    __atomic_store_n(&participant->state, PRES_PARTICIPANT_STATE_SHUT_DOWN, __ATOMIC_RELEASE);
    return 1;
}

} // namespace

int32_t PRESParticipant_delete(struct PRESParticipant *participant, int32_t *failReason,
                               struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (!finalizeCredentialThread(participant, &participant->localCredentialThread,
                                  "Security local credential thread.") ||
        !finalizeCredentialThread(participant, &participant->remoteCredentialThread,
                                  "Security remote credential thread.")) {
        return 0;
    }
    /* No propagation runs any more: the token samples go back. */
    PRESParticipant_returnTrustedTokenSamples(participant, worker);
    const PRESParticipantTableHooks *hooks = participant->tableHooks;
    if (hooks != nullptr && hooks->finalizeTypeLookupService != nullptr) {
        hooks->finalizeTypeLookupService(participant, worker);
    }
    deleteFacade(participant, worker);
    /* Its event went with the facade's event thread. */
    if (participant->purgeListener != nullptr && participant->purgeListenerDelete != nullptr) {
        participant->purgeListenerDelete(participant->purgeListener);
    }
    participant->purgeListener = nullptr;
    if (participant->database != nullptr) (void)PRESParticipant_removeTables(participant, worker);
    if (participant->semaphore != nullptr) ORXOsapiSemaphore_delete(participant->semaphore);
    participant->semaphore = nullptr;
    PRESParticipant_finalizeRemovedRemoteParticipantIdentityHandleList(participant, worker);
    PRESParticipantRemovedIdentityList_delete(
        static_cast<PRESParticipantRemovedIdentityList *>(participant->removedIdentityList));
    participant->removedIdentityList = nullptr;
    closeStateFile(participant);
    returnTokens(participant, worker);
    PRESParticipant_finalizeSecurity(participant, worker);
    freeStores(participant);
    PRESParticipant_freeSerializedAnnouncements(participant);
    if (participant->exclusiveArea != nullptr)
        (void)PRESStatusCondition_finalize(&participant->statusCondition, worker);
    PRESParticipant_freeRecord(participant);
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}

void PRESParticipant_cleanup(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_cleanup";
    if (!PRESParticipant_isEnabled(participant)) return;
    const char *workerName = worker != nullptr && worker->name != nullptr ? worker->name : "";
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName);
        return;
    }
    const PRESParticipantServiceOperations *service = participant->serviceOperations;
    if (service != nullptr && service->cleanup != nullptr) service->cleanup(service->service, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s, workerName);
    }
}
