/* The discovery plug-in manager: the hub between a participant (and its
 * publication/subscription service) and the discovery plug-ins.
 *
 * One manager per participant. Up to eight participant discovery plug-ins
 * (PDP) and eight endpoint discovery plug-ins (EDP) register with it; each
 * registration yields a plug-in handle, the first argument of every
 * discovery service the plug-in calls. The manager owns four tables in the
 * participant's table database (DISC_RemoteParticipants, DISC_RemoteWriters,
 * DISC_RemoteReaders, DISC_Cookies), the registrations of up to four
 * builtin-topic readers, and two listener records it installs in the
 * participant and in the service, through which local and remote entity
 * events reach the plug-ins (participant plug-ins first, then endpoint
 * plug-ins, each kind in registration order).
 *
 * Calling order: DISCPluginManager_new; plug-in and builtin-topic
 * registrations (before the participant is enabled, while no events flow);
 * events; DISCPluginManager_shutdown; DISCPluginManager_delete.
 *
 * Locking: the manager's table area (the exclusive area given at creation)
 * is the area of all four tables and the lock of the registrations. A
 * worker may only enter areas of a level above the highest it holds, so
 * that area's level must be BELOW the level of every area the discovery
 * services, the plug-ins, the participant (its exclusive area and its
 * tables), the service and the builtin readers take while it is held:
 * DISC_PLUGIN_MANAGER_TABLE_EA_LEVEL is such a level, and creation refuses
 * an area at or above the participant's exclusive area.
 *
 * Every operation taking a worker takes it last; booleans are 1/0.
 */
#ifndef disc_pluggable_PluginManager_h
#define disc_pluggable_PluginManager_h

#include <stdint.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/pluggable/EndpointKind.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/WeakReference.h"

/* Plug-ins of each kind a manager takes. */
#define DISC_PLUGIN_MANAGER_MAX_PLUGINS 8
/* Bytes of a plug-in's listener storage. */
#define DISC_PLUGIN_LISTENER_STORAGE_SIZE 64
/* Bytes of a cookie value. */
#define DISC_COOKIE_VALUE_SIZE 32
/* Builtin-topic registrations (indexed by DISCEndpointKind). */
#define DISC_PLUGIN_MANAGER_BUILTIN_TOPIC_COUNT 4
/* Lists of a cookie (indexed by DISCEndpointKind; the last is unused). */
#define DISC_COOKIE_LIST_COUNT 4
/* A level for the manager's table area: below the participant's and the
 * service's areas and the tables' record areas (see the top comment). */
#define DISC_PLUGIN_MANAGER_TABLE_EA_LEVEL 2

/* Table names. */
#define DISC_REMOTE_PARTICIPANTS_TABLE_NAME "DISC_RemoteParticipants"
#define DISC_REMOTE_WRITERS_TABLE_NAME "DISC_RemoteWriters"
#define DISC_REMOTE_READERS_TABLE_NAME "DISC_RemoteReaders"
#define DISC_COOKIES_TABLE_NAME "DISC_Cookies"

/* Failure reason of DISCPluginManager_setRemoteParticipantIsReauthenticating
 * when the remote participant is already gone. */
#define DISC_PLUGIN_MANAGER_FAIL_REASON_GONE 3

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESPsReader;
struct PRESParticipantSerializeContext;
struct PRESRtpsContext;
struct PRESParticipantProperty;
struct PRESLocatorQosPolicy;
struct VRAKCursorPerWorker;
struct VRAKDatabase;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct DISCPluginManager;
struct DISCParticipantDiscoveryPluginPDFListener;
struct DISCEndpointDiscoveryPluginPDFListener;

/* ---- Property ------------------------------------------------------------ */

/* Growth and hash bucket count of one of the manager's tables. */
struct DISCPluginManagerTableProperty {
    struct VRAKFastBufferPoolGrowthProperty growth;
    int32_t hashBucketCount;
};

/* Given to DISCPluginManager_new; the manager keeps a copy (with its own
 * copy of domainTag). */
struct DISCPluginManagerProperty {
    struct MIGRtpsGuidPrefix participantGuidPrefix;
    int32_t domainId;
    const char *domainTag; /* null reads as "" */
    /* EDP acceptances after which a remote participant is offered to no
     * further EDP; -1: offer it to every EDP. */
    int32_t edpRedundancy;
    struct VRAKFastBufferPoolGrowthProperty cookieEntityAllocation;
    struct DISCPluginManagerTableProperty remoteParticipantTable;
    struct DISCPluginManagerTableProperty remoteWriterTable;
    struct DISCPluginManagerTableProperty remoteReaderTable;
    struct DISCPluginManagerTableProperty cookieTable;
    /* Nonzero: drop data of remote participants of another domain id or
     * tag, and do not show bootstrap-only samples to the application. */
    int32_t filterForeignDomains;
    /* Nonzero: bits 1 and 2 join the participant discovery sample
     * signature mask. */
    int32_t participantDiscoverySignatureSwitch;
    /* Nonzero: endpoint discovery starts for every remote participant as
     * soon as it is known (no copy of its data is kept); zero: each waits
     * for DISCPluginManager_resumeEndpointDiscovery. */
    int32_t endpointDiscoveryEnabledAtStart;
};

/* A property with working defaults: redundancy -1, small growing pools and
 * tables, endpoint discovery enabled at start. */
ORXDllExport void DISCPluginManagerProperty_initialize(struct DISCPluginManagerProperty *property) ORX_NOEXCEPT;

/* ---- Shared records of the discovery framework ----------------------------- */

/* What a participant discovery plug-in passes with a bootstrap assertion;
 * a first word of 0 means none. */
struct DISCParticipantBootstrapInfo {
    uint32_t words[10];
};

/* ---- Plug-in handles ------------------------------------------------------- */

/* Orders two cookie values of one plug-in: <0, 0, >0. listener is the
 * plug-in's listener record, storage its listener storage. */
typedef int (*DISCCompareCookieValuesFunction)(const void *listener, const void *storage, const void *left,
                                               const void *right);

/* The part common to both kinds of handle: what the cookie table and the
 * listener storage operations need. Lives as long as the manager. */
struct DISCPluginHandle {
    struct DISCPluginManager *_manager;
    int32_t _index; /* 0 to 7: position among the plug-ins of its kind */
    /* Copied from the registration; handed to every listener operation of
     * the plug-in. Aligned for 64-bit words. */
    union {
        unsigned char bytes[DISC_PLUGIN_LISTENER_STORAGE_SIZE];
        uint64_t words[DISC_PLUGIN_LISTENER_STORAGE_SIZE / 8];
    } _listenerStorage;
    DISCCompareCookieValuesFunction _compareCookieValues;
    const void *_listenerRecord; /* the listener, as the compare receives it */
    void *_userData;             /* 0 at registration */
};

struct DISCParticipantDiscoveryPlugin {
    struct DISCPluginHandle base; /* first member */
    const struct DISCParticipantDiscoveryPluginPDFListener *_listener;
};

struct DISCEndpointDiscoveryPlugin {
    struct DISCPluginHandle base; /* first member */
    const struct DISCEndpointDiscoveryPluginPDFListener *_listener;
};

/* ---- Listener records of the plug-ins --------------------------------------- */

/* A participant discovery plug-in's listener record. Every operation gets
 * the record first; handle is the plug-in's handle, storage its listener
 * storage. Operations marked "may be null" are skipped when null; the
 * others must be set. Local and remote participant data and bootstrap
 * information are built on the caller's stack for the call only. */
struct DISCParticipantDiscoveryPluginPDFListener {
    DISCCompareCookieValuesFunction compareCookieValues;
    /* Adds the builtin endpoints the plug-in makes to *mask (0 on entry). */
    void (*getBuiltinEndpoints)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                struct DISCParticipantDiscoveryPlugin *handle, uint32_t *mask, void *storage,
                                struct VRAKWorker *worker);
    void (*onAfterLocalParticipantEnabled)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                           struct DISCParticipantDiscoveryPlugin *handle,
                                           const struct DISCBuiltinTopicParticipantData *local, void *storage,
                                           struct VRAKWorker *worker);
    void (*onAfterRemoteParticipantEnabled)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                            struct DISCParticipantDiscoveryPlugin *handle,
                                            const struct DISCBuiltinTopicParticipantData *remote,
                                            const struct DISCParticipantBootstrapInfo *bootstrap, void *storage,
                                            struct VRAKWorker *worker);
    /* May be null. */
    void (*onAfterRemoteParticipantAuthenticated)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                                  struct DISCParticipantDiscoveryPlugin *handle,
                                                  const struct DISCBuiltinTopicParticipantData *remote,
                                                  const struct DISCParticipantBootstrapInfo *bootstrap, void *storage,
                                                  struct VRAKWorker *worker);
    /* change: the participant's change cell, passed on. */
    void (*onAfterLocalParticipantChanged)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                           struct DISCParticipantDiscoveryPlugin *handle,
                                           const struct DISCBuiltinTopicParticipantData *local, void *storage,
                                           uint64_t *change, struct VRAKWorker *worker);
    /* May be null. announced: the data received; stored: as the local
     * participant now keeps it. */
    void (*onAfterRemoteParticipantChanged)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                            struct DISCParticipantDiscoveryPlugin *handle,
                                            const struct DISCBuiltinTopicParticipantData *announced,
                                            const struct DISCBuiltinTopicParticipantData *stored,
                                            const struct DISCParticipantBootstrapInfo *bootstrap, void *storage,
                                            struct VRAKWorker *worker);
    void (*onBeforeRemoteParticipantIgnored)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                             struct DISCParticipantDiscoveryPlugin *handle,
                                             const struct MIGRtpsGuid *guid, void *storage, struct VRAKWorker *worker);
    /* May be null. keepDestinations: the participant's flag for this one
     * removal (it is an argument, not written into the storage, so that
     * removals on two threads cannot mix their flags). Called under the
     * participant's exclusive area with its remote participant table
     * locked: the operation may not enter the manager's table area. */
    void (*onBeforeRemoteParticipantRemoved)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                             struct DISCParticipantDiscoveryPlugin *handle,
                                             const struct MIGRtpsGuid *guid,
                                             const struct PRESLocatorQosPolicy *metatrafficMulticastLocators,
                                             const struct PRESLocatorQosPolicy *metatrafficUnicastLocators,
                                             int32_t keepDestinations, void *storage, struct VRAKWorker *worker);
    void (*onBeforeLocalParticipantDeleted)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                            struct DISCParticipantDiscoveryPlugin *handle,
                                            const struct MIGRtpsGuid *guid, void *storage, struct VRAKWorker *worker);
    void (*onAfterLocalParticipantDeleted)(const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                           struct DISCParticipantDiscoveryPlugin *handle,
                                           const struct MIGRtpsGuid *guid, void *storage, struct VRAKWorker *worker);
    /* May be null. */
    void (*onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved)(
        const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
        const struct MIGRtpsGuid *writerGuid, struct VRAKWorker *worker);
    void *pluginObject; /* the plug-in's own record */
};

/* An endpoint discovery plug-in's listener record; conventions as for the
 * participant plug-ins. All but onAfterRemoteEndpointTypeResolved must be
 * set. */
struct DISCEndpointDiscoveryPluginPDFListener {
    DISCCompareCookieValuesFunction compareCookieValues;
    void (*getBuiltinEndpoints)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                struct DISCEndpointDiscoveryPlugin *handle, uint32_t *mask, void *storage,
                                struct VRAKWorker *worker);
    void (*onAfterLocalParticipantEnabled)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                           struct DISCEndpointDiscoveryPlugin *handle,
                                           const struct DISCBuiltinTopicParticipantData *local, void *storage,
                                           struct VRAKWorker *worker);
    void (*onBeforeLocalParticipantDeleted)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                            struct DISCEndpointDiscoveryPlugin *handle, const struct MIGRtpsGuid *guid,
                                            void *storage, struct VRAKWorker *worker);
    /* Nonzero when the plug-in accepts the remote participant. */
    int32_t (*onAfterRemoteParticipantEnabled)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                               struct DISCEndpointDiscoveryPlugin *handle,
                                               const struct DISCBuiltinTopicParticipantData *remote,
                                               const struct DISCParticipantBootstrapInfo *bootstrap, void *storage,
                                               struct VRAKWorker *worker);
    /* accepted: the plug-in's earlier acceptance; noPdpAsserts: no
     * participant plug-in asserts the participant any more. */
    void (*onBeforeRemoteParticipantUnregistered)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                                  struct DISCEndpointDiscoveryPlugin *handle,
                                                  const struct MIGRtpsGuid *guid, int32_t accepted,
                                                  int32_t noPdpAsserts,
                                                  const struct DISCParticipantBootstrapInfo *bootstrap, void *storage,
                                                  struct VRAKWorker *worker);
    void (*onBeforeRemoteParticipantDeleted)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                             struct DISCEndpointDiscoveryPlugin *handle, const struct MIGRtpsGuid *guid,
                                             int32_t accepted, const struct DISCParticipantBootstrapInfo *bootstrap,
                                             void *storage, struct VRAKWorker *worker);
    /* discoveryProtected: the endpoint's discovery is protected. */
    void (*onAfterLocalWriterEnabled)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                      struct DISCEndpointDiscoveryPlugin *handle,
                                      const struct DISCBuiltinTopicPublicationData *data, int32_t discoveryProtected,
                                      void *storage, struct VRAKWorker *worker);
    void (*onAfterLocalWriterChanged)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                      struct DISCEndpointDiscoveryPlugin *handle,
                                      const struct DISCBuiltinTopicPublicationData *data, int32_t discoveryProtected,
                                      void *storage, struct VRAKWorker *worker);
    /* serviceValue: the integer the service gave with the deletion (0 when
     * it gives none). */
    void (*onAfterLocalWriterDeleted)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                      struct DISCEndpointDiscoveryPlugin *handle, const struct MIGRtpsGuid *guid,
                                      int32_t serviceValue, void *storage, struct VRAKWorker *worker);
    void (*onAfterLocalReaderEnabled)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                      struct DISCEndpointDiscoveryPlugin *handle,
                                      const struct DISCBuiltinTopicSubscriptionData *data, int32_t discoveryProtected,
                                      void *storage, struct VRAKWorker *worker);
    void (*onAfterLocalReaderChanged)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                      struct DISCEndpointDiscoveryPlugin *handle,
                                      const struct DISCBuiltinTopicSubscriptionData *data, int32_t discoveryProtected,
                                      void *storage, struct VRAKWorker *worker);
    void (*onAfterLocalReaderDeleted)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                      struct DISCEndpointDiscoveryPlugin *handle, const struct MIGRtpsGuid *guid,
                                      int32_t serviceValue, void *storage, struct VRAKWorker *worker);
    /* May be null. remoteEndpointRO: the service's read-only area of the
     * remote endpoint's record (PRESPsServiceRemoteEndpointRO). 0 on
     * failure. */
    int32_t (*onAfterRemoteEndpointTypeResolved)(const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                                 struct DISCEndpointDiscoveryPlugin *handle,
                                                 const void *remoteEndpointRO, const struct MIGRtpsGuid *guid,
                                                 void *storage, struct VRAKWorker *worker);
    void *pluginObject;
};

/* ---- Table records -------------------------------------------------------- */

/* A node of a cookie's list: the weak reference of an asserted entity's
 * record in DISC_RemoteParticipants, DISC_RemoteWriters or
 * DISC_RemoteReaders. Buffers of the manager's asserted-entity pool. */
struct DISCCookieAssertedEntity {
    struct VRAKInlineListNode node; /* first member */
    struct VRAKWeakReference entity;
};

/* Pools exist for these two; no operation takes buffers from them. */
struct DISCCookieRemovalEntity {
    struct VRAKInlineListNode node;
    struct VRAKWeakReference entity;
};
struct DISCCookieRemovalList {
    struct VRAKInlineListNode node;
    struct VRAKInlineList list;
};

/* DISC_RemoteParticipants: key MIGRtpsGuid (object id 0x000001C1), ordered
 * as four unsigned words; read-only area a VRAKWeakReference the
 * participant discovery services store; read-write area: */
struct DISCRemoteParticipantRW {
    int32_t version;
    int32_t assertingPdpCount;
    int32_t assertedByPdp[DISC_PLUGIN_MANAGER_MAX_PLUGINS];
    struct DISCCookieAssertedEntity *pdpCookieEntry[DISC_PLUGIN_MANAGER_MAX_PLUGINS];
    /* For PDP i: how many EDPs were offered the participant. */
    int32_t edpCount[DISC_PLUGIN_MANAGER_MAX_PLUGINS];
    /* For PDP i and EDP j: EDP j's answer to onAfterRemoteParticipantEnabled. */
    int32_t edpAccepted[DISC_PLUGIN_MANAGER_MAX_PLUGINS][DISC_PLUGIN_MANAGER_MAX_PLUGINS];
    int32_t ignored;
    int32_t endpointDiscoveryEnabled;
    int32_t pendingAuthentication;
    int32_t configAsserted;
    /* Copy of the remote participant's data (buffers from the manager's
     * builtin data pool), kept while endpoint discovery may be resumed. */
    struct DISCBuiltinTopicParticipantData participantData;
    struct DISCParticipantBootstrapInfo bootstrapInfo;
    int32_t reauthenticating;
};

/* DISC_RemoteWriters and DISC_RemoteReaders: key MIGRtpsGuid; read-only
 * area a VRAKWeakReference; read-write area: */
struct DISCRemoteEndpointRW {
    int32_t version;
    int32_t assertingEdpCount;
    int32_t assertedByEdp[DISC_PLUGIN_MANAGER_MAX_PLUGINS];
};

/* DISC_Cookies: key (owning handle, value), ordered by the handle's
 * address, then by the handle's compareCookieValues. */
struct DISCCookieKey {
    const struct DISCPluginHandle *plugin;
    unsigned char value[DISC_COOKIE_VALUE_SIZE];
};

/* DISC_Cookies read-write area: one list of DISCCookieAssertedEntity per
 * DISCEndpointKind. */
struct DISCCookieRW {
    struct VRAKInlineList lists[DISC_COOKIE_LIST_COUNT];
};

/* Held by the plug-in; filled by DISCPluginManager_assertCookie. */
struct DISCCookieHandle {
    const struct DISCPluginHandle *_plugin;
    struct VRAKWeakReference _cookie;
};

/* Turns discovery data into a builtin-topic reader's sample. */
typedef int32_t (*DISCBuiltinTopicConverter)(void *sample, const void *discoveryData, struct VRAKWorker *worker);

/* ---- Lifecycle and registration --------------------------------------------- */

/* The manager of participant, with its tables in database under tableEa
 * (see the top comment for its level); ignored is not read. Installs the
 * participant configuration listener in the participant. Null (logged) on
 * failure, with everything it had made undone. */
ORXDllExport struct DISCPluginManager *DISCPluginManager_new(struct PRESParticipant *participant,
                                                             struct VRAKDatabase *database,
                                                             struct VRAKExclusiveArea *tableEa, void *ignored,
                                                             const struct DISCPluginManagerProperty *property,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Withdraws the forwarder and the listeners, tells the plug-ins the local
 * participant goes (unless that happened already) and removes the four
 * tables. Null: 1. A table it cannot remove is logged and makes the result
 * 0, but the tables after it are still removed, so that none is left to
 * the database. A table whose cursor cannot start or lock (e.g. the caller
 * holds a higher area) is removed through the database without its records
 * giving back their buffers, which makes delete keep the manager (see
 * below). A listener that cannot be withdrawn (its holder's area cannot be
 * entered) also makes the result 0; delete tries again. A second call
 * fails (the tables are gone). */
ORXDllExport int32_t DISCPluginManager_shutdown(struct DISCPluginManager *manager,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the manager (null: nothing). Always 1. The removed tables finish
 * at the database's next clean-ups: the table area given to new stays
 * until then. When shutdown could not give back what the remote
 * participant or cookie records hold (their table's cursor could not start
 * or lock, e.g. the caller holds a higher area), those records' finalizers
 * still return buffers to the manager's pools: delete then logs it and
 * leaves the manager and its pools allocated, a leak, instead of freeing
 * them under the finalizers. Likewise while the participant or its service
 * still holds one of the manager's listeners that shutdown could not
 * withdraw: delete first withdraws it, and keeps the manager (logged) when
 * that still fails, rather than leave the holder pointing at freed memory. */
ORXDllExport int32_t DISCPluginManager_delete(struct DISCPluginManager *manager,
                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Registers a plug-in: copies storage (DISC_PLUGIN_LISTENER_STORAGE_SIZE
 * bytes), asks its builtin endpoints, and returns its handle; null when the
 * manager is disabled or already has eight plug-ins of the kind. An
 * endpoint plug-in whose registration fails leaves no trace: its slot and
 * its builtin endpoints are withdrawn, so no event reaches its listener. */
ORXDllExport struct DISCParticipantDiscoveryPlugin *
DISCPluginManager_registerParticipantDiscoveryPlugin(struct DISCPluginManager *manager,
                                                     const struct DISCParticipantDiscoveryPluginPDFListener *listener,
                                                     const void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct DISCEndpointDiscoveryPlugin *
DISCPluginManager_registerEndpointDiscoveryPlugin(struct DISCPluginManager *manager,
                                                  const struct DISCEndpointDiscoveryPluginPDFListener *listener,
                                                  const void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The listener of the PDP at index; null (logged) when disabled or the
 * index is out of range. */
ORXDllExport const struct DISCParticipantDiscoveryPluginPDFListener *
DISCPluginManager_getPdpListener(struct DISCPluginManager *manager, int32_t index) ORX_NOEXCEPT;
/* Overwrites the listener storage of the PDP at index; 0 (logged) when
 * disabled or the index is out of range. */
ORXDllExport int32_t DISCPluginManager_setPdpListenerStorage(struct DISCPluginManager *manager, const void *storage,
                                                             int32_t index) ORX_NOEXCEPT;
ORXDllExport int32_t DISCPluginManager_getNumberOfEndpointPlugins(const struct DISCPluginManager *manager) ORX_NOEXCEPT;
/* Whether participant discovery runs on the secure announcement topic too,
 * and the participant discovery sample signature mask (both fixed at
 * creation). */
ORXDllExport int32_t DISCPluginManager_isSecureParticipantDiscoveryEnabled(const struct DISCPluginManager *manager)
    ORX_NOEXCEPT;
ORXDllExport uint32_t
DISCPluginManager_getParticipantDiscoverySampleSignatureMask(const struct DISCPluginManager *manager) ORX_NOEXCEPT;

/* Registers the builtin-topic reader and converter of index (a
 * DISCEndpointKind below DISC_PLUGIN_MANAGER_BUILTIN_TOPIC_COUNT). A second
 * registration at an index keeps the first and still returns 1; an index
 * out of range returns 0 (logged). */
ORXDllExport int32_t DISCPluginManager_registerBuiltinTopic(struct DISCPluginManager *manager, int32_t index,
                                                            struct PRESPsReader *reader,
                                                            DISCBuiltinTopicConverter converter,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Withdraws the builtin-topic reader of index when it is reader (under
 * the manager's table area, so that no sample is added to it once this
 * returns); 1 when withdrawn or not registered, 0 (logged) for an index
 * out of range or when the area cannot be entered. */
ORXDllExport int32_t DISCPluginManager_unregisterBuiltinTopic(struct DISCPluginManager *manager, int32_t index,
                                                              const struct PRESPsReader *reader,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport void DISCParticipantDiscoveryPlugin_setUserData(struct DISCParticipantDiscoveryPlugin *handle,
                                                             void *userData) ORX_NOEXCEPT;
ORXDllExport void DISCEndpointDiscoveryPlugin_setUserData(struct DISCEndpointDiscoveryPlugin *handle,
                                                          void *userData) ORX_NOEXCEPT;

/* The manager's forwarder: serializes the participant's own announcement
 * for the participant's builtin channel (service id 1) and topic
 * "DISCParticipant" or "DISCParticipantBootstrap". Null buffer: only the
 * length. 0 (logged) for another topic or service id. */
ORXDllExport int32_t DISCPluginManager_transformSampleToCdr(const char *topicName, int32_t serviceId,
                                                            const struct MIGRtpsGuid *guid, uint32_t *length,
                                                            void *buffer,
                                                            const struct PRESParticipantParameter *parameter,
                                                            int32_t byteOrder,
                                                            const struct PRESRtpsContext *context) ORX_NOEXCEPT;

/* ---- Event fan-out the discovery services use ----------------------------------- */

/* Tells every registered PDP (registration order) that remote is known.
 * Always 1. */
ORXDllExport int32_t DISCPluginManager_onAfterRemoteParticipantEnabled(
    struct DISCPluginManager *manager, const struct DISCBuiltinTopicParticipantData *remote,
    const struct DISCParticipantBootstrapInfo *bootstrap, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Offers the remote participant of rw (whose read-write area the caller
 * holds open) to the EDPs under the redundancy rule, on behalf of pdp, and
 * records their answers in rw. Always 1. */
ORXDllExport int32_t DISCPluginManager_activateEdpListenersForRemoteParticipant(
    struct DISCPluginManager *manager, const struct DISCParticipantDiscoveryPlugin *pdp,
    struct DISCRemoteParticipantRW *rw, const struct DISCBuiltinTopicParticipantData *remote,
    const struct DISCParticipantBootstrapInfo *bootstrap, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Remote entity tables and cookies ------------------------------------------ */

/* Cookie operations. cursor is the manager's PDP or EDP cookie cursor
 * (DISCPluginManager_getCursor); failReason may be null (1 at
 * entry). */
ORXDllExport int32_t DISCPluginManager_assertCookie(struct DISCPluginManager *manager, int32_t *failReason,
                                                    struct DISCCookieHandle *cookie, struct VRAKCursorPerWorker *cursor,
                                                    const struct DISCPluginHandle *plugin, const void *value,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds entity (the weak reference of the entity's record) to list
 * (a DISCEndpointKind below DISC_COOKIE_LIST_COUNT; another is refused,
 * logged) of the cookie; *node (may be null) receives the new node. */
ORXDllExport int32_t DISCPluginManager_addToCookie(
    struct DISCPluginManager *manager, int32_t *failReason, struct DISCCookieAssertedEntity **node,
    struct VRAKCursorPerWorker *cursor, const struct DISCPluginHandle *plugin, const struct DISCCookieHandle *cookie,
    int32_t list, const struct VRAKWeakReference *entity, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Empties and removes the cookie; a cookie already gone is a success. The
 * listed entities are not touched. */
ORXDllExport int32_t DISCPluginManager_removeCookie(struct DISCPluginManager *manager, int32_t *failReason,
                                                    struct VRAKCursorPerWorker *cursor,
                                                    const struct DISCPluginHandle *plugin,
                                                    const struct DISCCookieHandle *cookie,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCPluginManager_removeCookieByValue(struct DISCPluginManager *manager, int32_t *failReason,
                                                           struct VRAKCursorPerWorker *cursor,
                                                           const struct DISCPluginHandle *plugin, const void *value,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies remote into rw's participantData, taking buffers from the
 * manager's builtin data pool the first time. The caller holds rw open. */
ORXDllExport int32_t
DISCPluginManager_updateRemoteParticipantRW(struct DISCPluginManager *manager, struct DISCRemoteParticipantRW *rw,
                                            const struct DISCBuiltinTopicParticipantData *remote) ORX_NOEXCEPT;
/* Lets endpoint discovery start for the remote participant of guid. */
ORXDllExport int32_t DISCPluginManager_resumeEndpointDiscovery(struct DISCPluginManager *manager,
                                                               const struct MIGRtpsGuid *guid,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Sets the record's reauthenticating flag to value (*previous, may be
 * null, gets the old one). 1 with *failReason
 * DISC_PLUGIN_MANAGER_FAIL_REASON_GONE when the participant is gone. */
ORXDllExport int32_t DISCPluginManager_setRemoteParticipantIsReauthenticating(struct DISCPluginManager *manager,
                                                                              int32_t *failReason, int32_t *previous,
                                                                              int32_t value,
                                                                              const struct MIGRtpsGuid *guid,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Accessors for the discovery services ---------------------------------------- */

/* Which of the manager's per-worker cursor registrations. */
enum DISCPluginManagerCursor {
    DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT = 0, /* configuration assertion, unregistration, listeners */
    DISC_PLUGIN_MANAGER_CURSOR_REMOTE_PARTICIPANT2,    /* bootstrap assertion, removal */
    DISC_PLUGIN_MANAGER_CURSOR_REMOTE_WRITER,
    DISC_PLUGIN_MANAGER_CURSOR_REMOTE_READER,
    DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE,
    DISC_PLUGIN_MANAGER_CURSOR_EDP_COOKIE,
    DISC_PLUGIN_MANAGER_CURSOR_COUNT
};
ORXDllExport struct VRAKCursorPerWorker *DISCPluginManager_getCursor(struct DISCPluginManager *manager,
                                                                     enum DISCPluginManagerCursor which) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_pluggable_PluginManager_h */
