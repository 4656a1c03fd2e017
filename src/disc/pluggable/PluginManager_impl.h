/* The discovery plug-in manager's record, for the manager and the
 * discovery services of this folder only.
 *
 * Ownership: the manager owns its pools, its cursor registrations, its
 * builtin data pool and its copy of the domain tag; the tables belong to
 * the database (removed at shutdown, reclaimed by the database's clean-up,
 * which runs the record finalizers with the manager as parameter). Shutdown
 * gives back what the remaining records hold, so that the finalizers of a
 * clean-up after delete find nothing to return; whoever removes a
 * DISC_RemoteParticipants record before that releases its copy of the
 * participant data first (DISCPluginManager_releaseRemoteParticipantData).
 *
 * Threads: the plug-in arrays, the endpoint listener's list and the
 * builtin-topic registrations are written under _tableEa before events
 * start and read without a lock afterwards. _disabled is written once by
 * the local participant's deletion and read by every operation: it is an
 * atomic word. _versionCounter is taken by the services under _tableEa.
 */
#ifndef disc_pluggable_PluginManager_impl_h
#define disc_pluggable_PluginManager_impl_h

#include <stdint.h>

#include "disc/DiscLog.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/pluggable/PluggableLogTemplates.h"
#include "disc/pluggable/PluginManager.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct VRAKFastBufferPool;

/* The endpoint configuration listener the manager gives the service: the
 * service's record, then the manager and its EDP handles in registration
 * order. */
struct DISCPluginManagerEndpointConfigListener {
    struct PRESEndpointConfigListener parent; /* first member: the service holds its address */
    struct DISCPluginManager *manager;
    int32_t count;
    struct DISCEndpointDiscoveryPlugin *handles[DISC_PLUGIN_MANAGER_MAX_PLUGINS];
};

struct DISCPluginManager {
    int32_t _versionCounter;
    struct DISCPluginManagerProperty _property;
    struct PRESParticipant *_participant;
    struct COMMENDFacade *_facade;
    uint32_t _builtinEndpointMask;
    int32_t _disabled; /* read and written with atomics (DISCPluginManager_isDisabled) */
    struct VRAKDatabase *_database;
    struct VRAKExclusiveArea *_tableEa;
    struct VRAKFastBufferPool *_cookieAssertedEntitiesPool;
    struct VRAKFastBufferPool *_cookieRemovalEntitiesPool;
    struct VRAKFastBufferPool *_cookieRemovalListsPool;
    /* Indexed by DISCPluginManagerCursor; null where never made. */
    struct VRAKCursorPerWorker *_cursors[DISC_PLUGIN_MANAGER_CURSOR_COUNT];
    int32_t _numPdpPlugins;
    struct DISCParticipantDiscoveryPlugin _pdpPlugins[DISC_PLUGIN_MANAGER_MAX_PLUGINS];
    int32_t _numEdpPlugins;
    struct DISCEndpointDiscoveryPlugin _edpPlugins[DISC_PLUGIN_MANAGER_MAX_PLUGINS];
    struct PRESLocalParticipantConfigListener _participantConfigListener;
    struct DISCPluginManagerEndpointConfigListener _endpointConfigListener;
    /* Registered under _tableEa, read without it by the discovery threads
     * (DISCPluginManager_builtinTopicReader): a reader registered while
     * discovery runs is stored after its converter, with release. */
    struct PRESPsReader *_builtinTopicReaders[DISC_PLUGIN_MANAGER_BUILTIN_TOPIC_COUNT];
    DISCBuiltinTopicConverter _builtinTopicConverters[DISC_PLUGIN_MANAGER_BUILTIN_TOPIC_COUNT];
    struct DISCBuiltinTopicParticipantDataPool _builtinDataPool;
    int32_t _builtinDataPoolReady; /* the pools above were initialized */
    /* Shutdown could not empty the remote participant or cookie table
     * through its cursor: while its records hold buffers, their finalizers,
     * run later by the database, return them to the manager's pools, so
     * delete leaves the manager allocated. */
    int32_t _recordsKeepBuffers;
    /* 1 while the participant holds _participantConfigListener (resp. the
     * service _endpointConfigListener): set when installed, cleared only
     * once withdrawn, so that delete never frees a listener still held. */
    int32_t _participantListenerInstalled;
    int32_t _serviceListenerInstalled;
    uint32_t _participantDiscoverySampleSignatureMask;
    int32_t _secureParticipantDiscoveryEnabled;
    int32_t _receivedDiscoveryProtectionEnabled;
    /* Table references, null manager where not made: remote participants,
     * writers, readers, cookies. */
    struct VRAKWeakReference _tables[4];
};

/* Whether the local participant's deletion has disabled the manager. */
int32_t DISCPluginManager_isDisabled(const struct DISCPluginManager *manager) ORX_NOEXCEPT;

/* The next record version (under _tableEa). */
int32_t DISCPluginManager_nextVersion(struct DISCPluginManager *manager) ORX_NOEXCEPT;

/* The builtin reader of kind (null: none registered) and, when converter
 * is not null, its converter, as a thread outside _tableEa reads them: the
 * reader with acquire, so its converter is the one registered with it. */
static inline struct PRESPsReader *DISCPluginManager_builtinTopicReader(struct DISCPluginManager *manager, int32_t kind,
                                                                        DISCBuiltinTopicConverter *converter)
{
    struct PRESPsReader *reader = __atomic_load_n(&manager->_builtinTopicReaders[kind], __ATOMIC_ACQUIRE);
    if (converter != NULL) *converter = __atomic_load_n(&manager->_builtinTopicConverters[kind], __ATOMIC_RELAXED);
    return reader;
}

/* Prints the GUID as "0x%08X,0x%08X,0x%08X,0x%08X" into text (44 bytes). */
#define DISC_PLUGIN_MANAGER_GUID_TEXT_SIZE 44
const char *DISCPluginManager_guidText(char *text, const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_pluggable_PluginManager_impl_h */
