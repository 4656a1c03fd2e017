/* Simple participant discovery (first variant): discovers remote
 * participants from the full participant data each of them announces
 * periodically on the participant announcement channel, and announces the
 * local participant the same way.
 *
 * The plug-in sits on a base plug-in (SimpleParticipantDiscoveryBasePlugin.h)
 * that owns the channel, its destination list and the registration with
 * the discovery plug-in manager; this component adds the announcement
 * reader's data-available handler and the listener record it registers.
 *
 * Identity of an announcement: the participant it describes is its key
 * (the participant GUID parameter, or the key hash of a dispose or
 * unregister). A sample whose key names a participant other than the one
 * whose writer sent it is dropped (one rate-limited warning): a third
 * party cannot create, change, dispose or unregister someone else's
 * participant by sending its GUID.
 *
 * Lifecycle: DISCSimpleParticipantDiscoveryPlugin_new (registered,
 * disabled) -> the manager's onAfterLocalParticipantEnabled (enabled,
 * announcing) -> onBeforeLocalParticipantDeleted (announcement disposed,
 * entities finalized) -> DISCSimpleParticipantDiscoveryPlugin_delete.
 *
 * The participant announcement server client role (the "DISCParticipantProxy"
 * reader and "DISCParticipantState" writer) is not built: a property asking
 * for it makes creation fail, and announcements of participant announcement
 * servers are dropped as in SPDP-only mode.
 *
 * Threads: the data-available handler runs on the receive thread that
 * delivered the announcement; the listener slots on the threads the
 * manager calls them from. The plug-in holds no lock of its own.
 */
#ifndef disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin_h
#define disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin_h

#include <stdint.h>

#include "disc/simple_discovery_plugin/SdpEventTakes.h"
#include "disc/pluggable/PluginManager.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioLocator;
struct PRESParticipant;
struct PRESPsReader;
struct PRESPsReaderListener;
struct PRESSampleInfo;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* Builtin endpoint bits this plug-in announces. */
#define DISC_SPDP_BUILTIN_ENDPOINTS 0x00000003u
#define DISC_SPDP_SECURE_BUILTIN_ENDPOINTS 0x0C000000u
#define DISC_SPDP_EDS_CLIENT_BUILTIN_ENDPOINTS 0x00000180u
/* A participant announcement server announces both the participant proxy
 * announcer and the participant state detector. */
#define DISC_SPDP_PA_SERVER_MASK 0x00000240u

struct DISCSimpleParticipantDiscoveryPluginProperty {
    /* The base's property; creation uses it with fullParticipantData set
     * (this variant always announces and reads full participant data). */
    struct DISCSimpleParticipantDiscoveryBasePluginProperty base;
    /* Must stay 0: the participant announcement server client endpoints
     * are not built (creation fails when it is set). */
    int32_t edsClientEnabled;
    /* Ignore announced participants that are not announcement servers. */
    int32_t paOnly;
};

/* Zeroes the record, then the base's defaults (with fullParticipantData
 * set, unlike the base's own default), edsClientEnabled and paOnly 0. */
ORXDllExport void DISCSimpleParticipantDiscoveryPluginProperty_initialize(
    struct DISCSimpleParticipantDiscoveryPluginProperty *property) ORX_NOEXCEPT;

struct DISCSimpleParticipantDiscoveryPlugin {
    struct DISCSimpleParticipantDiscoveryBasePlugin *base; /* first: the base's listeners read it */
    struct DISCSimpleParticipantDiscoveryPluginProperty property;
    int32_t enabled; /* 1 from the local participant's enabling to its deletion */
    int32_t edsClientEndpointsCreated;
    /* The local participant's domain, read when it is enabled: a remote
     * participant the framework ignores is logged as ignored only when it
     * is of this domain. */
    int32_t localDomainId;
    char localDomainTag[256];
    struct DISCParticipantDiscoveryPluginPDFListener listener; /* the record registered */
    /* Entry of the process-wide list the announcement handler finds its
     * plug-in in (the reader listener carries no user data). */
    struct DISCSimpleParticipantDiscoveryPlugin *nextRegistered;
    /* The announcement takes posted to the event thread: each holds the
     * record until it ends (SdpEventTakes.h); whether one is queued. */
    struct DISCSdpEventTakes takes;
    int32_t announcementTakeQueued;
};

/* A plug-in over existingBase (one more reference) or over a new base made
 * from property->base with these peers and areas; registered with manager.
 * Null on failure (logged), nothing left behind. */
ORXDllExport struct DISCSimpleParticipantDiscoveryPlugin *DISCSimpleParticipantDiscoveryPlugin_new(
    struct DISCSimpleParticipantDiscoveryBasePlugin *existingBase, struct PRESParticipant *participant,
    struct DISCPluginManager *manager, const struct ORXNetioLocator *peers, int32_t peerCount,
    struct VRAKExclusiveArea *readerGroupEa, struct VRAKExclusiveArea *writerGroupEa,
    const struct DISCSimpleParticipantDiscoveryPluginProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Releases the base reference and frees the record (null: nothing). The
 * manager keeps the plug-in's listener record: delete only after the
 * manager's shutdown (or a failed creation). While an announcement take
 * is still posted to the event thread, the last one to end does it
 * instead. */
ORXDllExport void
DISCSimpleParticipantDiscoveryPlugin_delete(struct DISCSimpleParticipantDiscoveryPlugin *plugin) ORX_NOEXCEPT;
/* Removes what the plug-in asserted and finalizes the base's entities;
 * every step runs, 0 when one failed. Nothing to do without a base. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryPlugin_finalizeEntities(
    struct DISCSimpleParticipantDiscoveryPlugin *plugin, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the process-wide participant (full, bootstrap, configuration) and
 * participant state type plug-ins; call when no participant uses them. */
ORXDllExport void DISCSimpleParticipantDiscoveryPlugin_finalizePlugins(void) ORX_NOEXCEPT;

/* ---- Listener record slots ---- */
ORXDllExport void DISCSimpleParticipantDiscoveryPluginPDFListener_getBuiltinEndpoints(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    uint32_t *mask, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterLocalParticipantEnabled(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *local, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterRemoteParticipantAuthenticated(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *remote, const struct DISCParticipantBootstrapInfo *bootstrap,
    void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterRemoteParticipantChanged(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *announced, const struct DISCBuiltinTopicParticipantData *stored,
    const struct DISCParticipantBootstrapInfo *bootstrap, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleParticipantDiscoveryPluginPDFListener_onBeforeLocalParticipantDeleted(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the remote participant of prefix as its dispose would: its
 * announcement writer, the plug-in manager's record, its endpoints and its
 * record in the service. Its next announcement finds it new, so it and its
 * endpoints are discovered again. 1 when done (an unknown participant
 * included), 0 (logged) on failure or without a registered plug-in. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryPlugin_removeRemoteParticipant(
    struct DISCSimpleParticipantDiscoveryPlugin *plugin, const struct MIGRtpsGuidPrefix *prefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- The announcement reader ---- */

/* The data-available operation of the announcement channel's readers:
 * takes every sample and asserts, removes or unregisters the participants
 * they describe. The loan is returned on every path. */
ORXDllExport void PRESParticipantAnnouncementChannelReaderListenerSpdp_onDataAvailable(
    struct PRESPsReaderListener *listener, struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* How one taken announcement is handled, decided from its key, the
 * sending writer and its sample info alone. */
typedef enum {
    DISC_SPDP_SAMPLE_SKIP = 0,         /* nothing to do (no instance state, or a later sample follows) */
    DISC_SPDP_SAMPLE_OWN = 1,          /* the local participant's own announcement */
    DISC_SPDP_SAMPLE_FOREIGN = 2,      /* the key names another participant than the sender */
    DISC_SPDP_SAMPLE_ALIVE = 3,        /* assert the participant */
    DISC_SPDP_SAMPLE_DISPOSED = 4,     /* remove it */
    DISC_SPDP_SAMPLE_UNREGISTERED = 5, /* unregister it */
    DISC_SPDP_SAMPLE_UNKNOWN_STATE = 6 /* an instance state no reader gives */
} DISCSpdpSampleVerdict;

/* localPrefix: the local participant's; key: the sample's key (host
 * order); info: its sample info (publicationHandle: the sending writer's
 * GUID in network order; a sample without a valid one is FOREIGN). */
ORXDllExport DISCSpdpSampleVerdict DISCSimpleParticipantDiscoveryPlugin_classifySample(
    const struct MIGRtpsGuidPrefix *localPrefix, const struct MIGRtpsGuid *key,
    const struct PRESSampleInfo *info) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_simple_discovery_plugin_SimpleParticipantDiscoveryPlugin_h */
