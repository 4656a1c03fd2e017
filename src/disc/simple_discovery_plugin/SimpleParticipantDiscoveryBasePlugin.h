/* The simple participant discovery base plug-in: what both simple
 * participant discovery plug-ins share.
 *
 * - the participant announcement channel over which the local participant's
 *   data is announced and remote announcements arrive;
 * - the destination list of peers the announcements go to (initial peers,
 *   some given by host name, and the locators of discovered participants);
 * - the DNS tracker that resolves peers given by host name again, on a
 *   thread named "qCo" + the participant's five thread-name characters +
 *   "####" (no index) + "DNS": 15 characters, e.g. "qCoabcde####DNS";
 * - the property list sizing the builtin participant data;
 * - the registration of a participant discovery listener record with the
 *   plug-in manager, and the base cookie under which remote participants
 *   learned from announcements are asserted.
 *
 * A plug-in creates a base with DISCSimpleParticipantDiscoveryBasePlugin_new
 * (refCount 1); a second plug-in of the same participant may share it by
 * adding 1 to refCount. Each plug-in's deletion releases one reference with
 * DISCSimpleParticipantDiscoveryBasePlugin_delete; the last release frees
 * the base.
 *
 * Locking: every change of the destination list made here happens inside
 * writerGroupEa (the announcement writer group's area), which is also the
 * area the DNS tracker's thread enters when a name resolves differently.
 * refCount and enabled are changed without a lock, only by creation,
 * deletion and the local participant's enabling and deletion callbacks.
 *
 * Listener callbacks run with the "Discovery" log category added to the
 * calling thread's log context and restore the previous categories before
 * they return. Every operation takes the calling thread's worker last;
 * booleans are 1/0.
 */
#ifndef disc_simple_discovery_plugin_SimpleParticipantDiscoveryBasePlugin_h
#define disc_simple_discovery_plugin_SimpleParticipantDiscoveryBasePlugin_h

#include <stdint.h>

#include "disc/pluggable/PluginManager.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/destinationList/DestinationList.h"
#include "netio/dnsTracker/DnsTracker.h"
#include "osapi/utility/Time.h"
#include "pres/common/PropertyList.h"
#include "pres/participantChannel/ParticipantAnnouncementChannel.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct PRESParticipant;
struct PRESLocatorQosPolicy;
struct PRESParticipantParameter;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* Object id of a participant in its GUID. */
#define DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID 0x000001C1u
/* Index word of the base cookie; the first variant's own cookie uses 1. */
#define DISC_SIMPLE_PARTICIPANT_DISCOVERY_BASE_COOKIE_INDEX 0u
#define DISC_SIMPLE_PARTICIPANT_DISCOVERY_PLUGIN_COOKIE_INDEX 1u
/* The type every participant announcement channel registers. */
#define DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME "DISCParticipantParameter"
/* Listener mask of the announcement reader: data available. */
#define DISC_SIMPLE_PARTICIPANT_DISCOVERY_READER_LISTENER_MASK 128
/* Bytes of the DNS tracker thread's name buffer (15 characters and NUL). */
#define DISC_SIMPLE_PARTICIPANT_DISCOVERY_DNS_THREAD_NAME_SIZE 16
/* Locators at most that the answer to one newly discovered participant
 * goes to, whatever the participant announces. */
#define DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX 8

/* ---- Property ---------------------------------------------------------------- */

struct DISCSimpleParticipantDiscoveryBasePluginProperty {
    /* With object id 0x000001C1 forms the local participant's GUID and the
     * base cookie value. */
    struct MIGRtpsGuidPrefix participantGuidPrefix;
    int32_t userDataMaxLength;               /* 256: "DiscBuiltinUserDataMaxLength" */
    int32_t maxPartitions;                   /* 0: "DiscBuiltinMaxPartitions" */
    int32_t partitionMaxLength;              /* 0: "DiscBuiltinPartitionMaxLength" */
    int32_t enableRtpsDiscoveryOptimization; /* 0: "DiscBERDO" */
    struct ORXNtpTime configChannelPeriod;   /* 30 s; read by the second variant only */
    /* 180 s: written into the local participant's lease duration when
     * discovery starts and before a changed participant is announced. */
    struct ORXNtpTime announcedLeaseDuration;
    /* Infinite by default: no DNS tracker. A finite value at creation starts
     * the tracker with that period. */
    struct ORXNtpTime dnsTrackerPeriod;
    /* Handed to the channel. Its common part's endpoint settings (writer
     * and reader QoS, CDR padding) are overwritten from channelSettings at
     * creation; its object ids and secure flags are set at creation. */
    struct PRESParticipantAnnouncementChannelProperty announcementChannelProperty;
    int32_t propertyListMaxLength;      /* 32: "DiscBuiltinPropertyListMaxLength" */
    int32_t propertyStringMaxLength;    /* 1024: "DiscBuiltinPropertyStringMaxLength" */
    int32_t transportInfoListMaxLength; /* 12: "DiscTransportInfoListMaxLength" */
    /* 0: announcements for a newly discovered participant go to its
     * metatraffic locators; 1: to every destination. */
    int32_t resendToAllDestinations;
    /* The caller's endpoint settings, copied into the announcement channel
     * property at creation (and into the second variant's configuration
     * channel property). */
    struct PRESParticipantChannelProperty channelSettings;
    /* Non-zero: announcements carry the full participant data (first
     * variant); zero: only the bootstrap part (second variant). */
    int32_t fullParticipantData;
    /* 1: a discovered participant's metatraffic locators join the
     * destinations; 0: the initial peers alone are destinations. */
    int32_t acceptUnknownPeers;
    /* Delay range of every resend the base asks for (about 2.3 ms to 1 s). */
    struct ORXNtpTime minResendDelay;
    struct ORXNtpTime maxResendDelay;
    int32_t newDestinationAnnouncements; /* 1: resends to newly asserted initial peers */
    int32_t newParticipantAnnouncements; /* 2: resends to a newly discovered participant */
    /* Bounds of the lease a remote participant announces: a longer one
     * (infinite included) is taken as remoteLeaseDurationMax (300 s), a
     * shorter one as remoteLeaseDurationMin (1 s), each clamp logged (rate
     * limited). A peer cannot make itself immortal nor be purged at once. */
    struct ORXNtpTime remoteLeaseDurationMin;
    struct ORXNtpTime remoteLeaseDurationMax;
    /* Locators kept per locator list of a remote participant (16; the
     * record holds at most 16 unicast and 4 multicast ones): each kept
     * locator costs announcements and pings, so the rest are dropped, with
     * one rate-limited line per announcement. */
    int32_t remoteLocatorListMaxLength;
};

/* Fills every default listed above (the channel property with working
 * endpoint settings). Both plug-ins' property initialisers call it first. */
ORXDllExport void DISCSimpleParticipantDiscoveryBasePluginProperty_initialize(
    struct DISCSimpleParticipantDiscoveryBasePluginProperty *property) ORX_NOEXCEPT;

/* ---- Record ------------------------------------------------------------------ */

struct DISCSimpleParticipantDiscoveryBasePlugin {
    struct MIGRtpsGuid guid; /* the property's prefix, object id 0x000001C1 */
    struct PRESParticipant *participant;
    struct COMMENDFacade *facade;
    struct PRESParticipantAnnouncementChannel *announcementChannel; /* null until created */
    struct DISCSimpleParticipantDiscoveryBasePluginProperty property;
    struct PRESPropertyQosPolicy participantProperties; /* the builtin participant data limits */
    int32_t participantPropertiesCreated;
    int32_t typeRegistered;                           /* this base registered the participant type */
    struct DISCParticipantDiscoveryPlugin *pdpHandle; /* null until registered */
    int32_t acceptUnknownPeers;
    struct ORXNetioDestinationList destinationList; /* owned */
    int32_t destinationListInitialized;
    struct DISCCookieHandle cookie;
    int32_t cookieAsserted;
    struct DISCParticipantDiscoveryPluginPDFListener pdpListener; /* copy given at registration */
    struct ORXNetioDnsTrackerListener dnsTrackerListener;         /* data: the channel */
    struct ORXNetioDnsTracker *dnsTracker;                        /* null when no tracker runs */
    struct VRAKExclusiveArea *writerGroupEa;
    struct VRAKExclusiveArea *readerGroupEa;
    int32_t enabled;
    int32_t refCount;
    /* The manager's settings read at creation. */
    int32_t secureParticipantDiscovery;
    uint32_t participantDiscoverySampleSignatureMask;
};

/* ---- Creation, registration, release ---------------------------------------------- */

/* A base with refCount 1, disabled; null (logged) on failure, leaving
 * nothing behind (the participant type it registered is unregistered, no
 * thread runs). property is copied; peers (count may be 0) are the
 * initial peers. With a finite dnsTrackerPeriod the tracker starts with
 * every initial peer given by host name, those of peers included. */
ORXDllExport struct DISCSimpleParticipantDiscoveryBasePlugin *DISCSimpleParticipantDiscoveryBasePlugin_new(
    struct PRESParticipant *participant, struct DISCPluginManager *manager, const struct ORXNetioLocator *peers,
    int32_t peerCount, struct VRAKExclusiveArea *readerGroupEa, struct VRAKExclusiveArea *writerGroupEa,
    const struct DISCSimpleParticipantDiscoveryBasePluginProperty *property,
    const struct PRESPsReaderListener *announcementReaderListener, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies listener, registers it with the manager and asserts the base
 * cookie. Both must succeed. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_registerPlugin(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct DISCPluginManager *manager,
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the participants asserted under the base cookie and the cookie
 * (when registered), then finalises the channel's entities. Every step runs;
 * 0 when any failed. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Releases one reference; the last frees the tracker, the list, the
 * property list, the channel record and the base. Null: nothing. */
ORXDllExport void
DISCSimpleParticipantDiscoveryBasePlugin_delete(struct DISCSimpleParticipantDiscoveryBasePlugin *base) ORX_NOEXCEPT;

/* ---- Exported operations ------------------------------------------------------------ */

ORXDllExport struct DISCSimpleParticipantDiscoveryBasePluginProperty *
DISCSimpleParticipantDiscoveryBasePlugin_getProperty(struct DISCSimpleParticipantDiscoveryBasePlugin *base)
    ORX_NOEXCEPT;

/* Null period or infinite: deletes the tracker (1). Finite: sets a running
 * tracker's period, or creates one fed with every destination that has a
 * host name. On failure (0) a tracker made by this call is gone again and
 * the period is infinite; a tracker that ran before keeps its old period. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_setDnsTrackerPeriod(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct ORXNtpTime *period,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The tracker's period, infinite without a tracker. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerPeriod(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct ORXNtpTime *period,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stops the tracker's polling without deleting it; 1 without a tracker. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_shutdown(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The tracker thread's name (see the top comment), into a zeroed buffer of
 * DISC_SIMPLE_PARTICIPANT_DISCOVERY_DNS_THREAD_NAME_SIZE bytes; its length,
 * 0 on failure. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_getDnsTrackerThreadName(
    const struct DISCSimpleParticipantDiscoveryBasePlugin *base, char *buffer) ORX_NOEXCEPT;

ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_assertDomainBroadcastDestination(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct ORXNetioLocator *destination,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds initial peers under writerGroupEa; names go to the DNS tracker;
 * when enabled, new destinations get newDestinationAnnouncements resends.
 * A failing locator ends the call with 0; those asserted before stay. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_assertInitialDestinations(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct ORXNetioLocator *locators, int32_t count,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_removeDestinations(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct ORXNetioLocator *locators, int32_t count,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* All destinations, or only the enabled ones (saturating at 0x7FFFFFFF);
 * 0xFFFFFFFF when the list cannot be walked. */
ORXDllExport uint32_t DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementChannelDestinationsCount(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, int32_t onlyEnabled, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The announcement writer's destinations as its sender counts them; -1
 * when they cannot be read. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_getAnnouncementChannelDestinationCount(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReader *DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementReader(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base) ORX_NOEXCEPT;
ORXDllExport struct ORXNetioDestinationList *
DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementWriterDestinationList(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base) ORX_NOEXCEPT;
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_setAnnouncementReaderListener(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, PRESReturnCode_t *failReason, uint32_t readerOid,
    const struct PRESPsReaderListener *listener, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Always 1; listener untouched for another id or a missing reader. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_getAnnouncementReaderListener(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct PRESPsReaderListener *listener,
    uint32_t readerOid) ORX_NOEXCEPT;
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_getRemainingParticipantWriterResendCount(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Used by the plug-ins -------------------------------------------------------------- */

/* Takes the remote participant's metatraffic locators out of the channel
 * and adds them again. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_updateRemoteParticipantAnnouncementLocators(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct MIGRtpsGuid *remoteGuid,
    const struct DISCBuiltinTopicParticipantData *remote, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Adds the participant's locators (when unknown peers are accepted) and
 * answers it: newParticipantAnnouncements resends (unless
 * resendToAllDestinations sends them to every destination) to the
 * participant's own announced metatraffic unicast locators, whether or
 * not they are destinations of the announcement writer. Only a
 * participant that discovery accepts is answered: unknown peers are
 * accepted, or one of its locators is a destination (an initial peer).
 * Each locator is checked before use (a kind an installed transport has,
 * a port from 1 to 65535, a unicast address) and at most
 * DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX of them, the first
 * that pass in announced order without repeats, are answered: a
 * participant cannot make the answer go to more locators, nor to
 * multicast groups it names. No usable locator: no answer. */
ORXDllExport void DISCSimpleParticipantDiscoveryBasePlugin_remoteParticipantDiscovered(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct MIGRtpsGuid *remoteGuid,
    const struct PRESParticipantParameter *remote, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The destination list's reference-count source (param: the participant). */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePlugin_getLocatorRefCount(
    void *participant, int32_t *remoteParticipantRefCountOut, int32_t *extraRefCountOut,
    const struct ORXNetioLocator *locator, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Listener callbacks; listener->pluginObject is the plug-in record, whose
 * first field is its base pointer ---------------------------------------------------- */

/* Enables the channel, then starts discovery with local (its lease duration
 * set to announcedLeaseDuration). 1 when both succeeded. */
ORXDllExport int32_t DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantEnabled(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *local, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantChanged(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *local, void *storage, uint64_t *change,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterRemoteParticipantEnabled(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *remote, const struct DISCParticipantBootstrapInfo *bootstrap,
    void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeRemoteParticipantRemoved(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, const struct PRESLocatorQosPolicy *metatrafficMulticastLocators,
    const struct PRESLocatorQosPolicy *metatrafficUnicastLocators, int32_t keepDestinations, void *storage,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeLocalParticipantDeleted(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Shared by the simple plug-ins --------------------------------------------------- */

/* The compareCookieValues operation of the simple plug-ins' listener
 * records: byte-wise order of the first 32 bytes (<0, 0, >0). */
ORXDllExport int DISCSimpleDiscoveryPluginPDFListener_compare(const void *listener, const void *storage,
                                                              const void *left, const void *right) ORX_NOEXCEPT;
/* The base cookie value of a participant: its GUID, index word, zeros. */
ORXDllExport void DISCSimpleParticipantDiscoveryBasePlugin_makeCookieValue(unsigned char value[DISC_COOKIE_VALUE_SIZE],
                                                                           const struct MIGRtpsGuid *guid,
                                                                           uint32_t index) ORX_NOEXCEPT;

/* Sample-lost and sample-rejected operations of the simple plug-ins'
 * reader listeners: log at WARNING level. */
ORXDllExport void DISCSimpleDiscoveryPluginReaderListener_onSampleLost(struct PRESPsReaderListener *listener,
                                                                       struct PRESPsReader *reader,
                                                                       const struct PRESSampleLostStatus *status,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleDiscoveryPluginReaderListener_onSampleRejected(
    struct PRESPsReaderListener *listener, struct PRESPsReader *reader, const struct PRESSampleRejectedStatus *status,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The text of a sample-rejected reason code ("unknown" for others). */
ORXDllExport const char *DISCSimpleDiscoveryPluginReaderListener_rejectedReasonText(int32_t reason) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_simple_discovery_plugin_SimpleParticipantDiscoveryBasePlugin_h */
