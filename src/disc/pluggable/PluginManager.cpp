/* The discovery plug-in manager: creation, shutdown, deletion and the
 * registration of plug-ins and builtin-topic readers.
 *
 * Records: the manager (PluginManager_impl.h) holds the plug-in handles in
 * two fixed arrays of eight, filled in registration order under _tableEa;
 * the listener records it installs in the participant and the service live
 * inside it. The tables are made here (PluginManagerTables.cpp defines
 * their layouts) and removed at shutdown.
 *
 * Lifecycle: new -> registrations (before the participant is enabled) ->
 * events -> shutdown (tells the plug-ins once, withdraws the listeners,
 * removes the tables) -> delete.
 */
#include <string.h>

#include <atomic>

#include "disc/pluggable/PluginManager_impl.h"
#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/ParticipantParameterList.h"
#include "disc/pluggable/PluginManagerTables_impl.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/psService/records/PsServiceCore.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace zeph::disc::detail {
namespace {

const char *const NEW = "DISCPluginManager_new";
const char *const SHUTDOWN = "DISCPluginManager_shutdown";
const char *const DELETE = "DISCPluginManager_delete";
const char *const REGISTER_PDP = "DISCPluginManager_registerParticipantDiscoveryPlugin";
const char *const REGISTER_EDP = "DISCPluginManager_registerEndpointDiscoveryPlugin";
const char *const GET_PDP_LISTENER = "DISCPluginManager_getPdpListener";
const char *const SET_PDP_STORAGE = "DISCPluginManager_setPdpListenerStorage";
const char *const REGISTER_TOPIC = "DISCPluginManager_registerBuiltinTopic";
const char *const TRANSFORM = "DISCPluginManager_transformSampleToCdr";

#define PM_LOG(LEVEL, METHOD, TMPL, ...)                                                                               \
    DISCLog_msg((LEVEL), DISC_SUBMODULE_MASK_PLUGGABLE, (METHOD), (TMPL), ##__VA_ARGS__)

/* The participant's builtin channel: the only service the forwarder serves. */
const int32_t BUILTIN_CHANNEL_SERVICE_ID = 1;

struct PoolSpec {
    VRAKFastBufferPool *DISCPluginManager::*pool;
    int32_t size;
    const char *typeName;
    const char *fieldName;
};

VRAKFastBufferPool *newNodePool(int32_t size, const VRAKFastBufferPoolGrowthProperty &growth,
                                const char *typeName) noexcept
{
    VRAKFastBufferPoolProperty property;
    memset(&property, 0, sizeof(property));
    property.growth = growth;
    /* Nodes are taken under a record's area and given back by the database's
     * clean-up, which may run on another thread: the pool locks itself. */
    property.multiThreadedAccess = 1;
    return VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, typeName, 0);
}

bool createPools(DISCPluginManager *m) noexcept
{
    const PoolSpec specs[] = {
        {&DISCPluginManager::_cookieAssertedEntitiesPool, (int32_t)sizeof(DISCCookieAssertedEntity),
         "struct DISCCookieAssertedEntity", "_cookieAssertedEntitiesPool"},
        {&DISCPluginManager::_cookieRemovalEntitiesPool, (int32_t)sizeof(DISCCookieRemovalEntity),
         "struct DISCCookieRemovalEntity", "_cookieRemovalEntitiesPool"},
        {&DISCPluginManager::_cookieRemovalListsPool, (int32_t)sizeof(DISCCookieRemovalList),
         "struct DISCCookieRemovalList", "_cookieRemovalListsPool"},
    };
    for (const PoolSpec &s : specs) {
        const VRAKFastBufferPoolGrowthProperty &growth = s.pool == &DISCPluginManager::_cookieRemovalListsPool
                                                             ? m->_property.cookieTable.growth
                                                             : m->_property.cookieEntityAllocation;
        m->*(s.pool) = newNodePool(s.size, growth, s.typeName);
        if (m->*(s.pool) == nullptr) {
            PM_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_CREATION_FAILURE_s, s.fieldName);
            return false;
        }
    }
    return true;
}

/* The builtin data pool sized by the participant's resource limits; only
 * when copies of remote participant data are kept. */
bool createBuiltinDataPool(DISCPluginManager *m) noexcept
{
    if (m->_property.endpointDiscoveryEnabledAtStart) return true;
    const PRESParticipantProperty &p = m->_participant->property;
    DISCBuiltinTopicParticipantDataPool &pool = m->_builtinDataPool;
    pool.propertyListMaximumLength = p.remoteParticipantPropertyListMaxLength;
    pool.propertyStringMaximumLength = p.remoteParticipantPropertyStringMaxLength;
    pool.userDataMaximumLength = p.participantUserDataMax;
    pool.transportInfoListMaximumLength = p.transportInfoListMaxLength;
    pool.partitionMaximumLength = p.maxPartitionCumulativeCharacters;
    m->_builtinDataPoolReady = 1;
    if (!DISCBuiltinTopicParticipantDataPool_initializeAllPools(&pool, &m->_property.remoteParticipantTable.growth)) {
        PM_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_INIT_FAILURE_s, "buffer pools");
        return false;
    }
    return true;
}

/* The forwarder the participant serializes its own announcement with: it
 * builds the participant data from the participant's property and hands it
 * to the manager's serializer. */
int32_t forwardSerialize(const PRESParticipantBuiltinTopicDataForwarder *forwarder, const char *typeName, int32_t one,
                         const MIGRtpsGuid *guid, uint32_t *length, void *buffer,
                         const PRESParticipantProperty *property, int32_t littleEndian,
                         const PRESParticipantSerializeContext *context) noexcept
{
    (void)forwarder;
    PRESParticipantParameter parameter;
    DISCPluginManager_fillLocalParticipantParameter(&parameter, property);
    PRESRtpsContext rtps;
    memset(&rtps, 0, sizeof(rtps));
    if (context != nullptr) {
        rtps.enableRtpsDiscoveryOptimization = context->discoveryOptimization;
        rtps.guidPrefix[0] = context->guidPrefix.hostId;
        rtps.guidPrefix[1] = context->guidPrefix.appId;
        rtps.guidPrefix[2] = context->guidPrefix.instanceId;
    }
    rtps.vendorIdAndProtocolVersion = (uint32_t)property->vendorId | ((uint32_t)property->protocolVersion << 16);
    return DISCPluginManager_transformSampleToCdr(typeName, one, guid, length, buffer, &parameter, littleEndian, &rtps);
}

const PRESParticipantBuiltinTopicDataForwarder FORWARDER = {forwardSerialize, nullptr};

void computeDiscoverySecurity(DISCPluginManager *m, VRAKWorker *worker, bool *forwarderFailed) noexcept
{
    PRESParticipant *participant = m->_participant;
    m->_secureParticipantDiscoveryEnabled = 0;
    m->_receivedDiscoveryProtectionEnabled = 0;
    m->_participantDiscoverySampleSignatureMask = 1u | (m->_property.participantDiscoverySignatureSwitch ? 6u : 0u);
    *forwarderFailed = false;
    if (PRESParticipant_isAuthenticationEnabled(participant)) {
        if (!PRESParticipant_setParticipantBuiltinChannelDiscoveryForwarder(
                participant, const_cast<PRESParticipantBuiltinTopicDataForwarder *>(&FORWARDER), worker)) {
            PM_LOG(ORX_LOG_BIT_ERROR, NEW, DISC_LOG_PLUGGABLE_SET_LOCAL_PARTICIPANT_CONFIG_LISTENER_ERROR);
            *forwarderFailed = true;
            return;
        }
        m->_participantDiscoverySampleSignatureMask |= 3u;
        if (!PRESParticipant_isSecureParticipantDiscoveryDisabled(participant, worker)) {
            m->_secureParticipantDiscoveryEnabled = 1;
        }
        if (!PRESParticipant_isReceivedDiscoveryProtectionDisabled(participant, worker)) {
            m->_receivedDiscoveryProtectionEnabled = 1;
        }
    }
    if (PRESParticipant_isParticipantDiscoverySampleSignatureDisabled(participant)) {
        m->_participantDiscoverySampleSignatureMask = 0;
    }
}

bool copyProperty(DISCPluginManager *m, const DISCPluginManagerProperty *property) noexcept
{
    m->_property = *property;
    m->_property.domainTag = nullptr;
    if (property->domainTag == nullptr) return true;
    const size_t length = strlen(property->domainTag);
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, length)) {
        PM_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)length);
        return false;
    }
    memcpy(copy, property->domainTag, length + 1);
    m->_property.domainTag = copy;
    return true;
}

/* The manager's table area must come before every area taken while it is
 * held, the participant's first. */
bool tableAreaLevelFits(const DISCPluginManager *m) noexcept
{
    const VRAKExclusiveArea *participantEa = m->_participant->exclusiveArea;
    if (participantEa == nullptr) return true;
    if (VRAKExclusiveArea_getLevel(m->_tableEa) < VRAKExclusiveArea_getLevel(participantEa)) return true;
    PM_LOG(ORX_LOG_BIT_ERROR, NEW, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "tableEa (level not below the participant's)");
    return false;
}

bool buildManager(DISCPluginManager *m, PRESParticipant *participant, VRAKDatabase *database,
                  VRAKExclusiveArea *tableEa, const DISCPluginManagerProperty *property, VRAKWorker *worker) noexcept
{
    if (!copyProperty(m, property)) return false;
    m->_participant = participant;
    m->_facade = participant->facade;
    m->_database = database;
    m->_tableEa = tableEa;
    if (!tableAreaLevelFits(m) || !createPools(m) || !createBuiltinDataPool(m)) return false;
    DISCPluginManager_fillParticipantConfigListener(m);
    if (!PRESParticipant_setLocalParticipantConfigListener(participant, &m->_participantConfigListener, worker)) {
        PM_LOG(ORX_LOG_BIT_ERROR, NEW, DISC_LOG_PLUGGABLE_SET_LOCAL_PARTICIPANT_CONFIG_LISTENER_ERROR);
        return false;
    }
    m->_participantListenerInstalled = 1;
    bool forwarderFailed = false;
    computeDiscoverySecurity(m, worker, &forwarderFailed);
    if (forwarderFailed) return false;
    DISCPluginManager_fillEndpointConfigListener(m);
    return DISCPluginManager_createTables(m, worker) != 0;
}

/* The service's endpoint configuration listener slot with listener (null
 * withdraws it). */
int32_t setServiceEndpointListener(DISCPluginManager *m, PRESEndpointConfigListener *listener,
                                   VRAKWorker *worker) noexcept
{
    const PRESService *table = m->_participant->service;
    const PRESParticipantServiceOperations *ops = m->_participant->serviceOperations;
    if (table == nullptr || table->setEndpointConfigListener == nullptr || ops == nullptr) return 0;
    return table->setEndpointConfigListener(static_cast<PRESPsService *>(ops->service), listener, worker);
}

/* Takes the manager's listeners back from the participant and its
 * service. False (logged under method) while one stays installed (its
 * holder's area cannot be entered, e.g. the caller holds a higher area):
 * the holder may still call it, so the manager may not be freed. */
bool withdrawListeners(DISCPluginManager *m, const char *method, VRAKWorker *worker) noexcept
{
    bool ok = true;
    if (m->_participantListenerInstalled) {
        if (m->_participant->localParticipantConfigListener != &m->_participantConfigListener ||
            PRESParticipant_setLocalParticipantConfigListener(m->_participant, nullptr, worker)) {
            m->_participantListenerInstalled = 0;
        } else {
            PM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "withdraw the participant configuration listener");
            ok = false;
        }
    }
    if (m->_serviceListenerInstalled) {
        if (setServiceEndpointListener(m, nullptr, worker)) {
            m->_serviceListenerInstalled = 0;
        } else {
            PM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "withdraw the endpoint configuration listener");
            ok = false;
        }
    }
    return ok;
}

/* A table shutdown cannot empty through its cursor goes through the
 * database, its records as they are: the finalizers of the remote
 * participants' and cookies' records then return buffers to the manager's
 * pools when the database reclaims them, which delete must allow for. */
void removeUnemptied(DISCPluginManager *m, DISCPluginManagerCursor which, VRAKWorker *worker) noexcept
{
    const int32_t table = which == DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT ? 0
                          : which == DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER    ? 1
                          : which == DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER    ? 2
                                                                                 : 3;
    if (table == 0 || table == 3) m->_recordsKeepBuffers = 1;
    (void)VRAKDatabase_removeTable(m->_database, &m->_tables[table], worker);
}

bool removeTable(DISCPluginManager *m, DISCPluginManagerCursor which, const char *name, VRAKCursor **started,
                 VRAKWorker *worker) noexcept
{
    VRAKCursorPerWorker *perWorker = m->_cursors[which];
    if (perWorker == nullptr) return true;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, started, nullptr, worker)) {
        *started = nullptr;
        PM_LOG(ORX_LOG_BIT_ERROR, SHUTDOWN, VRAK_LOG_CURSOR_START_FAILURE_s, name);
        removeUnemptied(m, which, worker);
        return false;
    }
    /* One lock for the walk and the removal: finish leaves it once. */
    if (!VRAKCursor_lockTable(*started, nullptr)) {
        PM_LOG(ORX_LOG_BIT_ERROR, SHUTDOWN, VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, name);
        removeUnemptied(m, which, worker);
        return false;
    }
    if (which == DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT || which == DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE) {
        DISCPluginManager_releaseTableRecords(m, *started, which, worker);
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeTable(*started, nullptr, &alreadyRemoved)) {
        PM_LOG(ORX_LOG_BIT_ERROR, SHUTDOWN, VRAK_LOG_CURSOR_REMOVE_TABLE_FAILURE_s, name);
        return false;
    }
    return true;
}

int32_t buffersInUse(VRAKFastBufferPool *pool) noexcept
{
    if (pool == nullptr) return 0;
    VRAKFastBufferPoolInfo info;
    memset(&info, 0, sizeof(info));
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

/* Whether records shutdown left hold buffers their finalizers will return:
 * cookie nodes, or a remote participant's copy (whose parameter comes
 * first from the builtin data pool). A finalizer with nothing to return
 * does not read the manager. */
bool recordsHoldBuffers(DISCPluginManager *m) noexcept
{
    if (!m->_recordsKeepBuffers) return false;
    return buffersInUse(m->_cookieAssertedEntitiesPool) > 0 ||
           (m->_builtinDataPoolReady && buffersInUse(m->_builtinDataPool.parameterPool) > 0);
}

bool removeTables(DISCPluginManager *m, VRAKWorker *worker) noexcept
{
    struct Step {
        DISCPluginManagerCursor cursor;
        const char *name;
    };
    const Step steps[] = {{DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT, DISC_REMOTE_PARTICIPANTS_TABLE_NAME},
                          {DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER, DISC_REMOTE_WRITERS_TABLE_NAME},
                          {DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER, DISC_REMOTE_READERS_TABLE_NAME},
                          {DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE, DISC_COOKIES_TABLE_NAME}};
    VRAKCursor *started[4] = {nullptr, nullptr, nullptr, nullptr};
    /* Every table is removed even when one fails. */
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        ok = removeTable(m, steps[i].cursor, steps[i].name, &started[i], worker) && ok;
    }
    for (int i = 3; i >= 0; --i) {
        if (started[i] != nullptr) VRAKCursor_finish(started[i]);
    }
    return ok;
}

/* Fills the handle at the kind's next index and asks its builtin
 * endpoints; under _tableEa. */
void fillHandle(DISCPluginManager *m, DISCPluginHandle *handle, int32_t index, const void *listener,
                DISCCompareCookieValuesFunction compare, const void *storage) noexcept
{
    memset(handle, 0, sizeof(*handle));
    handle->_manager = m;
    handle->_index = index;
    handle->_compareCookieValues = compare;
    handle->_listenerRecord = listener;
    handle->_userData = nullptr;
    if (storage != nullptr) memcpy(handle->_listenerStorage.bytes, storage, DISC_PLUGIN_LISTENER_STORAGE_SIZE);
}

bool enterTableArea(DISCPluginManager *m, const char *method, VRAKWorker *worker) noexcept
{
    if (VRAKWorker_enterExclusiveArea(worker, nullptr, m->_tableEa)) return true;
    PM_LOG(ORX_LOG_BIT_ERROR, method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
           worker != nullptr && worker->name != nullptr ? worker->name : "");
    return false;
}

void leaveTableArea(DISCPluginManager *m, VRAKWorker *worker) noexcept
{
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, m->_tableEa);
}

/* Registers an endpoint plug-in under _tableEa; null on failure, leaving
 * the manager as it was. */
DISCEndpointDiscoveryPlugin *registerEdpLocked(DISCPluginManager *m,
                                               const DISCEndpointDiscoveryPluginPDFListener *listener,
                                               const void *storage, VRAKWorker *worker) noexcept
{
    const int32_t index = m->_numEdpPlugins;
    if (index >= DISC_PLUGIN_MANAGER_MAX_PLUGINS) {
        PM_LOG(ORX_LOG_BIT_ERROR, REGISTER_EDP, DISC_LOG_PLUGGABLE_EXCEED_MAXIMUM_COUNT_sd, "_numEdpPlugins",
               DISC_PLUGIN_MANAGER_MAX_PLUGINS);
        return nullptr;
    }
    DISCEndpointDiscoveryPlugin *handle = &m->_edpPlugins[index];
    fillHandle(m, &handle->base, index, listener, listener->compareCookieValues, storage);
    handle->_listener = listener;
    uint32_t mask = 0;
    listener->getBuiltinEndpoints(listener, handle, &mask, handle->base._listenerStorage.bytes, worker);
    DISCPluginManagerEndpointConfigListener &config = m->_endpointConfigListener;
    if (config.count == 0 && !m->_serviceListenerInstalled) {
        if (!setServiceEndpointListener(m, &config.parent, worker)) {
            /* The plug-in releases its listener when registration fails:
             * no slot, mask or handle of it may stay behind. */
            PM_LOG(ORX_LOG_BIT_ERROR, REGISTER_EDP, DISC_LOG_PLUGGABLE_SET_LOCAL_ENDPOINT_CONFIG_LISTENER_ERROR);
            memset(handle, 0, sizeof(*handle));
            return nullptr;
        }
        m->_serviceListenerInstalled = 1;
    }
    m->_builtinEndpointMask |= mask;
    m->_numEdpPlugins = index + 1;
    config.handles[config.count++] = handle;
    return handle;
}

DISCParticipantDiscoveryPlugin *registerPdpLocked(DISCPluginManager *m,
                                                  const DISCParticipantDiscoveryPluginPDFListener *listener,
                                                  const void *storage, VRAKWorker *worker) noexcept
{
    const int32_t index = m->_numPdpPlugins;
    if (index >= DISC_PLUGIN_MANAGER_MAX_PLUGINS) {
        PM_LOG(ORX_LOG_BIT_ERROR, REGISTER_PDP, DISC_LOG_PLUGGABLE_EXCEED_MAXIMUM_COUNT_sd, "_numPdpPlugins",
               DISC_PLUGIN_MANAGER_MAX_PLUGINS);
        return nullptr;
    }
    DISCParticipantDiscoveryPlugin *handle = &m->_pdpPlugins[index];
    fillHandle(m, &handle->base, index, listener, listener->compareCookieValues, storage);
    handle->_listener = listener;
    uint32_t mask = 0;
    listener->getBuiltinEndpoints(listener, handle, &mask, handle->base._listenerStorage.bytes, worker);
    m->_builtinEndpointMask |= mask;
    m->_numPdpPlugins = index + 1;
    return handle;
}

/* Checks common to the PDP listener accessors; the handle or null. */
DISCParticipantDiscoveryPlugin *pdpAt(DISCPluginManager *m, int32_t index, const char *method,
                                      const ORXLogMessage *tmpl) noexcept
{
    if (DISCPluginManager_isDisabled(m)) {
        DISCLog_paramMsg(ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_PLUGGABLE, method, tmpl, "%s",
                         "Participant discovery listener because manager is disabled.");
        return nullptr;
    }
    if (index < 0 || index >= m->_numPdpPlugins) {
        DISCLog_paramMsg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_PLUGGABLE, method, tmpl,
                         "plugin because the index %d is not within %d _numPdpPlugins.", index, m->_numPdpPlugins);
        return nullptr;
    }
    return &m->_pdpPlugins[index];
}

} // namespace
} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

void DISCPluginManagerProperty_initialize(struct DISCPluginManagerProperty *property) noexcept
{
    memset(property, 0, sizeof(*property));
    const VRAKFastBufferPoolGrowthProperty growth = {16, -1, -1};
    property->edpRedundancy = -1;
    property->cookieEntityAllocation = growth;
    property->remoteParticipantTable = {growth, 1};
    property->remoteWriterTable = {growth, 1};
    property->remoteReaderTable = {growth, 1};
    property->cookieTable = {growth, 1};
    property->endpointDiscoveryEnabledAtStart = 1;
}

int32_t DISCPluginManager_isDisabled(const struct DISCPluginManager *manager) noexcept
{
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(manager->_disabled)).load(std::memory_order_acquire);
}

int32_t DISCPluginManager_nextVersion(struct DISCPluginManager *manager) noexcept { return ++manager->_versionCounter; }

const char *DISCPluginManager_guidText(char *text, const struct MIGRtpsGuid *guid) noexcept
{
    (void)snprintf(text, DISC_PLUGIN_MANAGER_GUID_TEXT_SIZE, "0x%08X,0x%08X,0x%08X,0x%08X", guid->hostId, guid->appId,
                   guid->instanceId, guid->objectId);
    return text;
}

struct DISCPluginManager *DISCPluginManager_new(struct PRESParticipant *participant, struct VRAKDatabase *database,
                                                struct VRAKExclusiveArea *tableEa, void *ignored,
                                                const struct DISCPluginManagerProperty *property,
                                                struct VRAKWorker *worker) noexcept
{
    (void)ignored;
    DISCPluginManager *m = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&m, struct DISCPluginManager)) {
        PM_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(DISCPluginManager));
        return nullptr;
    }
    memset(m, 0, sizeof(*m));
    if (!buildManager(m, participant, database, tableEa, property, worker)) {
        (void)DISCPluginManager_shutdown(m, worker);
        (void)DISCPluginManager_delete(m, worker);
        return nullptr;
    }
    return m;
}

int32_t DISCPluginManager_shutdown(struct DISCPluginManager *manager, struct VRAKWorker *worker) noexcept
{
    if (manager == nullptr) return 1;
    PRESParticipant *participant = manager->_participant;
    if (participant == nullptr) return 1; /* creation stopped before anything was installed */
    (void)PRESParticipant_setParticipantBuiltinChannelDiscoveryForwarder(participant, nullptr, worker);
    if (!DISCPluginManager_isDisabled(manager) && manager->_participantConfigListener.parameter != nullptr) {
        manager->_participantConfigListener.onBeforeLocalParticipantShutdown(&manager->_participantConfigListener,
                                                                             &participant->guid, worker);
    }
    const bool withdrawn = withdrawListeners(manager, SHUTDOWN, worker);
    /* No event reaches the plug-ins any more, whatever the service holds. */
    manager->_endpointConfigListener.count = 0;
    const bool removed = removeTables(manager, worker);
    return withdrawn && removed ? 1 : 0;
}

int32_t DISCPluginManager_delete(struct DISCPluginManager *manager, struct VRAKWorker *worker) noexcept
{
    if (manager == nullptr) return 1;
    for (VRAKCursorPerWorker *&cursor : manager->_cursors) {
        if (cursor != nullptr) VRAKDatabase_destroyCursorPerWorker(manager->_database, cursor, worker);
        cursor = nullptr;
    }
    if (manager->_participant != nullptr && !withdrawListeners(manager, DELETE, worker)) {
        /* The participant or its service would call into freed memory. */
        PM_LOG(ORX_LOG_BIT_ERROR, DELETE, ORX_LOG_ANY_FAILURE_s,
               "free the manager: the participant or its service still holds its listeners, so it is left allocated");
        return 1;
    }
    if (recordsHoldBuffers(manager)) {
        /* The records' finalizers take the manager and its pools: both stay
         * (leaked) rather than be freed under them. */
        PM_LOG(ORX_LOG_BIT_ERROR, DELETE, ORX_LOG_ANY_FAILURE_s,
               "free the manager: records shutdown could not empty still hold its buffers, so it is left allocated");
        return 1;
    }
    VRAKFastBufferPool **pools[] = {&manager->_cookieAssertedEntitiesPool, &manager->_cookieRemovalEntitiesPool,
                                    &manager->_cookieRemovalListsPool};
    for (VRAKFastBufferPool **pool : pools) {
        if (*pool != nullptr) VRAKFastBufferPool_delete(*pool);
        *pool = nullptr;
    }
    if (manager->_builtinDataPoolReady)
        DISCBuiltinTopicParticipantDataPool_finalizeAllPools(&manager->_builtinDataPool);
    if (manager->_property.domainTag != nullptr)
        ORXOsapiHeap_freeString(const_cast<char *>(manager->_property.domainTag));
    ORXOsapiHeap_freeStructure(manager);
    return 1;
}

struct DISCParticipantDiscoveryPlugin *
DISCPluginManager_registerParticipantDiscoveryPlugin(struct DISCPluginManager *manager,
                                                     const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                                     const void *storage, struct VRAKWorker *worker) noexcept
{
    if (DISCPluginManager_isDisabled(manager)) {
        PM_LOG(ORX_LOG_BIT_WARNING, REGISTER_PDP, DISC_LOG_PLUGGABLE_MANAGER_DISABLED);
        return nullptr;
    }
    if (listener == nullptr) {
        PM_LOG(ORX_LOG_BIT_ERROR, REGISTER_PDP, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "listener");
        return nullptr;
    }
    if (!enterTableArea(manager, REGISTER_PDP, worker)) return nullptr;
    DISCParticipantDiscoveryPlugin *handle = registerPdpLocked(manager, listener, storage, worker);
    leaveTableArea(manager, worker);
    return handle;
}

struct DISCEndpointDiscoveryPlugin *
DISCPluginManager_registerEndpointDiscoveryPlugin(struct DISCPluginManager *manager,
                                                  const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                                  const void *storage, struct VRAKWorker *worker) noexcept
{
    if (DISCPluginManager_isDisabled(manager)) {
        PM_LOG(ORX_LOG_BIT_WARNING, REGISTER_EDP, DISC_LOG_PLUGGABLE_MANAGER_DISABLED);
        return nullptr;
    }
    if (listener == nullptr) {
        PM_LOG(ORX_LOG_BIT_ERROR, REGISTER_EDP, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "listener");
        return nullptr;
    }
    if (!enterTableArea(manager, REGISTER_EDP, worker)) return nullptr;
    DISCEndpointDiscoveryPlugin *handle = registerEdpLocked(manager, listener, storage, worker);
    leaveTableArea(manager, worker);
    return handle;
}

const struct DISCParticipantDiscoveryPluginPDFListener *
DISCPluginManager_getPdpListener(struct DISCPluginManager *manager, int32_t index) noexcept
{
    const DISCParticipantDiscoveryPlugin *handle =
        pdpAt(manager, index, GET_PDP_LISTENER, ORX_LOG_FAILED_TO_GET_TEMPLATE);
    return handle != nullptr ? handle->_listener : nullptr;
}

int32_t DISCPluginManager_setPdpListenerStorage(struct DISCPluginManager *manager, const void *storage,
                                                int32_t index) noexcept
{
    DISCParticipantDiscoveryPlugin *handle = pdpAt(manager, index, SET_PDP_STORAGE, ORX_LOG_FAILED_TO_SET_TEMPLATE);
    if (handle == nullptr) return 0;
    memcpy(handle->base._listenerStorage.bytes, storage, DISC_PLUGIN_LISTENER_STORAGE_SIZE);
    return 1;
}

int32_t DISCPluginManager_getNumberOfEndpointPlugins(const struct DISCPluginManager *manager) noexcept
{
    return manager->_numEdpPlugins;
}

int32_t DISCPluginManager_isSecureParticipantDiscoveryEnabled(const struct DISCPluginManager *manager) noexcept
{
    return manager->_secureParticipantDiscoveryEnabled;
}

uint32_t DISCPluginManager_getParticipantDiscoverySampleSignatureMask(const struct DISCPluginManager *manager) noexcept
{
    return manager->_participantDiscoverySampleSignatureMask;
}

int32_t DISCPluginManager_registerBuiltinTopic(struct DISCPluginManager *manager, int32_t index,
                                               struct PRESPsReader *reader, DISCBuiltinTopicConverter converter,
                                               struct VRAKWorker *worker) noexcept
{
    if (DISCPluginManager_isDisabled(manager)) {
        PM_LOG(ORX_LOG_BIT_WARNING, REGISTER_TOPIC, DISC_LOG_PLUGGABLE_MANAGER_DISABLED);
        return 0;
    }
    if (index < 0 || index >= DISC_PLUGIN_MANAGER_BUILTIN_TOPIC_COUNT) {
        PM_LOG(ORX_LOG_BIT_ERROR, REGISTER_TOPIC, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "index");
        return 0;
    }
    if (!enterTableArea(manager, REGISTER_TOPIC, worker)) return 0;
    if (manager->_builtinTopicReaders[index] == nullptr) {
        /* Discovery threads read the pair without the area: the converter
         * first, then the reader that publishes it. */
        __atomic_store_n(&manager->_builtinTopicConverters[index], converter, __ATOMIC_RELAXED);
        __atomic_store_n(&manager->_builtinTopicReaders[index], reader, __ATOMIC_RELEASE);
    } else {
        PM_LOG(ORX_LOG_BIT_ERROR, REGISTER_TOPIC, ORX_LOG_ANY_s, "builtin topic already registered");
    }
    leaveTableArea(manager, worker);
    return 1;
}

int32_t DISCPluginManager_unregisterBuiltinTopic(struct DISCPluginManager *manager, int32_t index,
                                                 const struct PRESPsReader *reader, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCPluginManager_unregisterBuiltinTopic";
    if (manager == nullptr || index < 0 || index >= DISC_PLUGIN_MANAGER_BUILTIN_TOPIC_COUNT) {
        PM_LOG(ORX_LOG_BIT_ERROR, METHOD, DISC_LOG_PLUGGABLE_BAD_PARAMETER_s, "index");
        return 0;
    }
    if (!enterTableArea(manager, METHOD, worker)) return 0;
    /* The converter stays: a discovery thread that read the reader before
     * this reads a converter that still goes with it; the next
     * registration replaces it. */
    if (manager->_builtinTopicReaders[index] == reader) {
        __atomic_store_n(&manager->_builtinTopicReaders[index], (struct PRESPsReader *)nullptr, __ATOMIC_RELEASE);
    }
    leaveTableArea(manager, worker);
    return 1;
}

void DISCParticipantDiscoveryPlugin_setUserData(struct DISCParticipantDiscoveryPlugin *handle, void *userData) noexcept
{
    handle->base._userData = userData;
}

void DISCEndpointDiscoveryPlugin_setUserData(struct DISCEndpointDiscoveryPlugin *handle, void *userData) noexcept
{
    handle->base._userData = userData;
}

int32_t DISCPluginManager_transformSampleToCdr(const char *topicName, int32_t serviceId, const struct MIGRtpsGuid *guid,
                                               uint32_t *length, void *buffer,
                                               const struct PRESParticipantParameter *parameter, int32_t byteOrder,
                                               const struct PRESRtpsContext *context) noexcept
{
    if (serviceId != BUILTIN_CHANNEL_SERVICE_ID) {
        PM_LOG(ORX_LOG_BIT_ERROR, TRANSFORM, ORX_LOG_ANY_FAILURE_s, "unexpected service-id");
        return 0;
    }
    char *out = static_cast<char *>(buffer);
    if (topicName != nullptr && strcmp(topicName, "DISCParticipant") == 0) {
        return DISCBuiltinTopicParticipantDataPlugin_serializeToCdrBuffer(out, length, guid, parameter, byteOrder,
                                                                          context);
    }
    if (topicName != nullptr && strcmp(topicName, "DISCParticipantBootstrap") == 0) {
        return DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeToCdrBuffer(out, length, guid, parameter,
                                                                                   byteOrder, context);
    }
    PM_LOG(ORX_LOG_BIT_ERROR, TRANSFORM, ORX_LOG_ANY_FAILURE_s, "unexpected channel topic name");
    return 0;
}

struct VRAKCursorPerWorker *DISCPluginManager_getCursor(struct DISCPluginManager *manager,
                                                        enum DISCPluginManagerCursor which) noexcept
{
    if (which < 0 || which >= DISC_PLUGIN_MANAGER_CURSOR_COUNT) return nullptr;
    return manager->_cursors[which];
}
