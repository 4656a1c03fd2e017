/* Simple endpoint discovery: the endpoint discovery plug-in that announces
 * one builtin publication sample per local writer and one builtin
 * subscription sample per local reader, and turns the announcements of
 * remote participants into remote writers and readers of the service.
 *
 * Its builtin entities: the topics "DISCPublication" and
 * "DISCSubscription" (and, with authentication, "DISCPublicationsSecure"
 * and "DISCSubscriptionSecure"), a builtin reader group (0xC9) holding the
 * detectors and a builtin writer group (0xC8) holding the announcers. The
 * secure detectors exist with authentication, the secure announcers only
 * with full security.
 *
 * Lifecycle: DISCSimpleEndpointDiscoveryPlugin_new (entities created,
 * registered with the plug-in manager) -> the manager's
 * onAfterLocalParticipantEnabled (entities enabled) -> events ->
 * onBeforeLocalParticipantDeleted (entities finalized) ->
 * DISCSimpleEndpointDiscoveryPlugin_delete.
 *
 * Fixed settings of the builtin endpoints: reliable and transient local,
 * the last sample of every instance kept, and the reliable protocol's
 * production timing (commend/facade/ReliabilityDefaults.h) in place of the
 * property's zeros, so that a lost announcement is repaired promptly and
 * without storms.
 *
 * Received announcements: the detectors' data-available callbacks run on
 * the receive thread inside the detector's area, from which the plug-in
 * manager's tables cannot be entered. They only post the take to the
 * participant's event thread (SdpEventTakes.h), where the samples are
 * taken and asserted, removed or unregistered with no area held. The
 * local participant's deletion closes the takes and waits for a running
 * one before the detectors go; a record with takes still posted is freed
 * by the last of them.
 *
 * The record is not locked: its fields change only during creation,
 * enabling and deletion, which the participant serialises.
 */
#ifndef disc_simple_discovery_plugin_SimpleEndpointDiscoveryPlugin_h
#define disc_simple_discovery_plugin_SimpleEndpointDiscoveryPlugin_h

#include <stdint.h>

#include "disc/pluggable/PluginManager.h"
#include "disc/simple_discovery_plugin/SdpEventTakes.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/records/PsServiceRecords.h"

/* Object ids of the builtin endpoints. */
#define DISC_SEDP_PUBLICATION_WRITER_OID 0x000003C2u
#define DISC_SEDP_PUBLICATION_READER_OID 0x000003C7u
#define DISC_SEDP_SUBSCRIPTION_WRITER_OID 0x000004C2u
#define DISC_SEDP_SUBSCRIPTION_READER_OID 0x000004C7u
#define DISC_SEDP_SECURE_PUBLICATION_WRITER_OID 0xFF0003C2u
#define DISC_SEDP_SECURE_PUBLICATION_READER_OID 0xFF0003C7u
#define DISC_SEDP_SECURE_SUBSCRIPTION_WRITER_OID 0xFF0004C2u
#define DISC_SEDP_SECURE_SUBSCRIPTION_READER_OID 0xFF0004C7u

/* Topic and type names. */
#define DISC_SEDP_PUBLICATION_TOPIC_NAME "DISCPublication"
#define DISC_SEDP_SUBSCRIPTION_TOPIC_NAME "DISCSubscription"
#define DISC_SEDP_SECURE_PUBLICATION_TOPIC_NAME "DISCPublicationsSecure"
#define DISC_SEDP_SECURE_SUBSCRIPTION_TOPIC_NAME "DISCSubscriptionSecure"
#define DISC_SEDP_PUBLICATION_TYPE_NAME "DISCPublicationParameter"
#define DISC_SEDP_SUBSCRIPTION_TYPE_NAME "DISCSubscriptionParameter"

/* Builtin-endpoint-set bits: the four plain endpoints, and the four secure
 * ones (added under full security). */
#define DISC_SEDP_BUILTIN_ENDPOINT_MASK 0x3Cu
#define DISC_SEDP_SECURE_BUILTIN_ENDPOINT_MASK 0xF0000u

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct PRESParticipant;
struct PRESPsReader;
struct PRESPsReaderGroup;
struct PRESPsWriter;
struct PRESPsWriterGroup;
struct PRESTopic;
struct VRAKExclusiveArea;
struct VRAKWorker;

/* Given by the creator; the plug-in keeps a copy. */
struct DISCSimpleEndpointDiscoveryPluginProperty {
    /* The local participant's prefix: detector samples keyed with it are
     * the participant's own and are ignored. */
    struct MIGRtpsGuidPrefix participantGuidPrefix;
    int32_t lbSerializationClassId;
    int32_t reserved; /* not read */
    int32_t topicDataMaximumLength;
    int32_t publicationGroupDataMaximumLength;
    int32_t publicationUserDataMaximumLength;
    int32_t subscriptionGroupDataMaximumLength;
    int32_t subscriptionUserDataMaximumLength;
    int32_t maximumPartitions;
    int32_t partitionMaximumLength;
    int32_t typeCodeMaximumLength;
    int32_t typeObjectMaximumSerializedLength;
    int32_t serializedTypeObjectDynamicAllocationThreshold;
    int32_t typeObjectMaximumDeserializedLength;
    int32_t deserializedTypeObjectDynamicAllocationThreshold;
    int32_t typeObjectLbSerializationThreshold;
    int32_t contentFilterPropertyMaximumLength;
    int32_t locatorFilterSequenceMaximumLength;
    int32_t locatorFilterExpressionMaximumLength;
    int32_t enableRtpsDiscoveryOptimization;
    /* Nonzero: only remote participants asserted with bootstrap words
     * {2, nonzero, ...} are served. */
    int32_t requireBootstrapInfo;
    struct PRESPsReaderProperty publicationsDetectorProperty;
    struct PRESPsReaderProperty subscriptionsDetectorProperty;
    struct PRESPsWriterProperty publicationsAnnouncerProperty;
    struct PRESPsWriterProperty subscriptionsAnnouncerProperty;
    struct PRESPsWriterGroupProperty writerGroupProperty;
    int32_t publicationPropertyListMaximumLength;
    int32_t publicationPropertyStringMaximumLength;
    int32_t subscriptionPropertyListMaximumLength;
    int32_t subscriptionPropertyStringMaximumLength;
    int32_t publicationDataTagListMaximumLength;
    int32_t publicationDataTagStringMaximumLength;
    int32_t subscriptionDataTagListMaximumLength;
    int32_t subscriptionDataTagStringMaximumLength;
    /* Unicast locators kept per remote endpoint (16, what the record holds;
     * 0 or less: 16): data goes to each kept locator, so the rest of an
     * announcement's list is dropped, with one rate-limited line. */
    int32_t remoteLocatorListMaxLength;
};

/* A property with working values: the endpoints' default properties (the
 * fixed settings are applied at creation), limits as a production
 * participant uses them, no bootstrap information required. */
ORXDllExport void DISCSimpleEndpointDiscoveryPluginProperty_initialize(
    struct DISCSimpleEndpointDiscoveryPluginProperty *property,
    const struct MIGRtpsGuidPrefix *participantGuidPrefix) ORX_NOEXCEPT;

struct DISCSimpleEndpointDiscoveryPlugin;
struct DISCSedpEarlyHeartbeats;

/* A detector's listener: the service's listener record first, then the
 * plug-in it reports to (the listener data). */
struct DISCSimpleEndpointDiscoveryPluginReaderListener {
    struct PRESPsReaderListener base;
    struct DISCSimpleEndpointDiscoveryPlugin *plugin;
};

/* The plug-in record (one heap structure). */
struct DISCSimpleEndpointDiscoveryPlugin {
    struct PRESParticipant *participant;
    struct COMMENDFacade *facade;
    struct PRESTopic *subscriptionTopic;
    struct PRESTopic *publicationTopic;
    struct PRESTopic *secureSubscriptionTopic;
    struct PRESTopic *securePublicationTopic;
    /* Listeners of the subscriptions, publications, secure subscriptions
     * and secure publications detectors. */
    struct DISCSimpleEndpointDiscoveryPluginReaderListener subscriptionReaderListener;
    struct DISCSimpleEndpointDiscoveryPluginReaderListener publicationReaderListener;
    struct DISCSimpleEndpointDiscoveryPluginReaderListener secureSubscriptionReaderListener;
    struct DISCSimpleEndpointDiscoveryPluginReaderListener securePublicationReaderListener;
    struct PRESPsWriterGroup *writerGroup;
    struct VRAKExclusiveArea *writerGroupEa;
    struct PRESPsReaderGroup *readerGroup;
    struct VRAKExclusiveArea *readerGroupEa;
    struct PRESPsReader *publicationReader;
    struct PRESPsReader *subscriptionReader;
    struct PRESPsReader *securePublicationReader;
    struct PRESPsReader *secureSubscriptionReader;
    struct PRESPsWriter *publicationWriter;
    struct PRESPsWriter *subscriptionWriter;
    struct PRESPsWriter *securePublicationWriter;
    struct PRESPsWriter *secureSubscriptionWriter;
    struct DISCSimpleEndpointDiscoveryPluginProperty property;
    struct DISCEndpointDiscoveryPluginPDFListener listener;
    struct DISCEndpointDiscoveryPlugin *handle; /* from the registration */
    int32_t enabled;                            /* 1 between local enable and local delete */
    /* The secure detectors' and announcers' security attributes and
     * algorithm information as they got them at creation (the remote
     * builtin endpoints of the same topic carry them). */
    uint32_t secureReaderAttributes[2];
    uint64_t secureReaderAlgorithms[2];
    uint32_t secureWriterAttributes[2];
    uint64_t secureWriterAlgorithms[2];
    /* The detectors' takes posted to the event thread; they hold the
     * record (see the top comment). Whether a take of publications, of
     * subscriptions, is queued. */
    struct DISCSdpEventTakes takes;
    int32_t publicationTakeQueued;
    int32_t subscriptionTakeQueued;
    /* HEARTBEATs of remote announcers that came before the detectors were
     * matched with them, answered once the match is made
     * (SedpEarlyHeartbeats.h); the plug-in holds one use of it. */
    struct DISCSedpEarlyHeartbeats *earlyHeartbeats;
};

/* Creates the entities and registers the plug-in with manager. Either area
 * may be null (the service's default is used). The caller's property is
 * not written: the settings forced on the groups and endpoints are set on
 * the plug-in's copy. Null (logged) on failure, with everything made
 * undone. */
ORXDllExport struct DISCSimpleEndpointDiscoveryPlugin *
DISCSimpleEndpointDiscoveryPlugin_new(struct PRESParticipant *participant, struct VRAKExclusiveArea *readerGroupEa,
                                      struct VRAKExclusiveArea *writerGroupEa,
                                      const struct DISCSimpleEndpointDiscoveryPluginProperty *property,
                                      struct DISCPluginManager *manager, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the record (null: nothing); its entities must be finalized
 * already (onBeforeLocalParticipantDeleted does it). While a detector's
 * take is still posted to the event thread, the record is freed when the
 * last one ends instead. */
ORXDllExport void
DISCSimpleEndpointDiscoveryPlugin_delete(struct DISCSimpleEndpointDiscoveryPlugin *plugin) ORX_NOEXCEPT;
/* Both return 1 and do nothing. */
ORXDllExport int32_t DISCSimpleEndpointDiscoveryPlugin_enable(struct DISCSimpleEndpointDiscoveryPlugin *plugin,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t DISCSimpleEndpointDiscoveryPlugin_shutdown(struct DISCSimpleEndpointDiscoveryPlugin *plugin,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the shared type plug-ins of the publication and subscription
 * types; only when no participant uses them any more. */
ORXDllExport void DISCSimpleEndpointDiscoveryPlugin_finalizePlugins(void) ORX_NOEXCEPT;

ORXDllExport struct PRESPsReader *DISCSimpleEndpointDiscoveryPlugin_getPublicationReader(
    const struct DISCSimpleEndpointDiscoveryPlugin *plugin) ORX_NOEXCEPT;
ORXDllExport struct PRESPsReader *DISCSimpleEndpointDiscoveryPlugin_getSubscriptionReader(
    const struct DISCSimpleEndpointDiscoveryPlugin *plugin) ORX_NOEXCEPT;

/* ---- Listener slots (the plug-in manager's arguments) ---- */
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_getBuiltinEndpoints(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    uint32_t *mask, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalParticipantEnabled(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *local, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeLocalParticipantDeleted(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 accepts the remote participant, 0 refuses it. */
ORXDllExport int32_t DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterRemoteParticipantEnabled(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *remote, const struct DISCParticipantBootstrapInfo *bootstrap,
    void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeRemoteParticipantUnregistered(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, int32_t accepted, int32_t noPdpAsserts,
    const struct DISCParticipantBootstrapInfo *bootstrap, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeRemoteParticipantDeleted(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, int32_t accepted, const struct DISCParticipantBootstrapInfo *bootstrap,
    void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A discovery-protected endpoint goes out on the secure announcer only:
 * without one (authentication without full security) it is not announced
 * at all (logged at WARNING), never in clear. */
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterEnabled(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicPublicationData *data, int32_t discoveryProtected, void *storage,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterChanged(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicPublicationData *data, int32_t discoveryProtected, void *storage,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterDeleted(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, int32_t discoveryProtected, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderEnabled(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicSubscriptionData *data, int32_t discoveryProtected, void *storage,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderChanged(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicSubscriptionData *data, int32_t discoveryProtected, void *storage,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderDeleted(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, int32_t discoveryProtected, void *storage, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The builtin sample of the remote endpoint guid, held back until its
 * type was resolved, is filled from the service's row and shown on the
 * application's builtin reader of its kind (see
 * SimpleEndpointDiscoveryPluginTypeResolved.cpp); builtin endpoints and
 * kinds without a usable builtin reader: nothing, 1. 0 (logged) on a
 * failure. */
ORXDllExport int32_t DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterRemoteEndpointTypeResolved(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const void *remoteEndpointRO, const struct MIGRtpsGuid *guid, void *storage,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Data-available callbacks of the detectors (receive thread, inside the
 * detector's area): they post the take to the participant's event thread
 * and return; the samples are taken and handled there, not in the
 * callback. A failed post is logged and the samples stay queued for the
 * next one. */
ORXDllExport void DISCSimpleEndpointDiscoveryPlugin_publicationReaderListenerOnDataAvailable(
    struct PRESPsReaderListener *listener, struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void DISCSimpleEndpointDiscoveryPlugin_subscriptionReaderListenerOnDataAvailable(
    struct PRESPsReaderListener *listener, struct PRESPsReader *reader, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_simple_discovery_plugin_SimpleEndpointDiscoveryPlugin_h */
