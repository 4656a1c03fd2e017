/* The simple endpoint discovery plug-in's record: creation (types, topics,
 * groups, detectors, announcers, registration with the plug-in manager),
 * deletion and the shared type plug-ins.
 *
 * Records: one DISCSimpleEndpointDiscoveryPlugin per participant, owned by
 * its creator (the public API library); it owns its copy of the property
 * and, between creation and onBeforeLocalParticipantDeleted, its topics,
 * groups and endpoints. The type plug-ins of the publication and
 * subscription types are process-wide (EndpointTypePlugin.h) and freed by
 * DISCSimpleEndpointDiscoveryPlugin_finalizePlugins.
 *
 * Lifecycle: _new -> (manager) onAfterLocalParticipantEnabled -> events ->
 * onBeforeLocalParticipantDeleted -> _delete.
 */
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin.h"

#include <stdlib.h>
#include <string.h>

#include "disc/builtin/EndpointTypePlugin.h"
#include "disc/simple_discovery_plugin/SedpEarlyHeartbeats.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin_impl.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Topic.h"
#include "pres/typePlugin/TypePlugin.h"

using namespace zeph::disc::detail;

namespace {

const char *const NEW = "DISCSimpleEndpointDiscoveryPlugin_new";
const uint32_t READER_GROUP_KIND = 0xC9;
const uint32_t WRITER_GROUP_KIND = 0xC8;
const uint32_t STATUS_MASK = 0x1EEFFF;
/* The reader group has no listener: with the data-on-readers bit in its
 * mask that level would take the detectors' data-available notifications
 * and their listeners would never run. */
const uint32_t READER_GROUP_MASK = STATUS_MASK & ~PRES_PS_STATUS_DATA_ON_READERS;

/* Limits of a production participant's discovery data. */
const int32_t DEFAULT_DATA_MAXIMUM_LENGTH = 256;
const int32_t DEFAULT_MAXIMUM_PARTITIONS = 64;
const int32_t DEFAULT_PARTITION_MAXIMUM_LENGTH = 256;
const int32_t DEFAULT_TYPE_CODE_MAXIMUM_LENGTH = 0;
const int32_t DEFAULT_TYPE_OBJECT_MAXIMUM_LENGTH = 8192;
const int32_t DEFAULT_PROPERTY_LIST_MAXIMUM_LENGTH = 32;
const int32_t DEFAULT_PROPERTY_STRING_MAXIMUM_LENGTH = 1024;
const int32_t DEFAULT_CONTENT_FILTER_MAXIMUM_LENGTH = 256;

/* Registers the type of plugin (made once per process) under name. */
bool sedpRegisterType(DISCSimpleEndpointDiscoveryPlugin *plugin, PRESTypePlugin **location, const char *name,
                      VRAKWorker *worker) noexcept
{
    if (location == nullptr || *location == nullptr) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s Plugin.", name);
        return false;
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESParticipant_registerType(plugin->participant, &reason, *location, name, nullptr, worker) ||
        reason == PRES_RETURN_ALREADY_EXISTS) {
        return true;
    }
    SEDP_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_ANY_FAILURE_ss, "register type ", name);
    return false;
}

PRESTopic *sedpCreateTopic(DISCSimpleEndpointDiscoveryPlugin *plugin, const char *name, const char *type,
                           VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESTopic *topic =
        PRESParticipant_createTopic(plugin->participant, &reason, nullptr, name, type, PRES_TOPIC_OBJECT_KIND_BUILTIN,
                                    nullptr, nullptr, STATUS_MASK, worker);
    if (topic == nullptr) SEDP_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_ANY_FAILURE_ss, "create topic ", name);
    return topic;
}

bool sedpCreateTopics(DISCSimpleEndpointDiscoveryPlugin *plugin, VRAKWorker *worker) noexcept
{
    plugin->publicationTopic =
        sedpCreateTopic(plugin, DISC_SEDP_PUBLICATION_TOPIC_NAME, DISC_SEDP_PUBLICATION_TYPE_NAME, worker);
    if (plugin->publicationTopic == nullptr) return false;
    plugin->subscriptionTopic =
        sedpCreateTopic(plugin, DISC_SEDP_SUBSCRIPTION_TOPIC_NAME, DISC_SEDP_SUBSCRIPTION_TYPE_NAME, worker);
    if (plugin->subscriptionTopic == nullptr) return false;
    if (!PRESParticipant_isAuthenticationEnabled(plugin->participant)) return true;
    plugin->securePublicationTopic =
        sedpCreateTopic(plugin, DISC_SEDP_SECURE_PUBLICATION_TOPIC_NAME, DISC_SEDP_PUBLICATION_TYPE_NAME, worker);
    if (plugin->securePublicationTopic == nullptr) return false;
    plugin->secureSubscriptionTopic =
        sedpCreateTopic(plugin, DISC_SEDP_SECURE_SUBSCRIPTION_TOPIC_NAME, DISC_SEDP_SUBSCRIPTION_TYPE_NAME, worker);
    return plugin->secureSubscriptionTopic != nullptr;
}

/* The writer group takes the property's QoS with two settings forced, on
 * the plug-in's copy: enabling the group does not enable its writers (the
 * plug-in enables each announcer itself, in its order), and the service's
 * destroy-all of user entities keeps the group. */
bool sedpCreateGroups(DISCSimpleEndpointDiscoveryPlugin *plugin, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    plugin->readerGroup = static_cast<PRESPsReaderGroup *>(
        PRESParticipant_createGroup(plugin->participant, &reason, nullptr, READER_GROUP_KIND, nullptr, nullptr,
                                    (int32_t)READER_GROUP_MASK, plugin->readerGroupEa, worker));
    if (plugin->readerGroup == nullptr) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_ANY_FAILURE_ss, "create group ", "readerGroup");
        return false;
    }
    PRESPsWriterGroupProperty *qos = &plugin->property.writerGroupProperty;
    qos->groupSettingA = 0;
    qos->groupSettingB = 1;
    plugin->writerGroup = static_cast<PRESPsWriterGroup *>(
        PRESParticipant_createGroup(plugin->participant, &reason, nullptr, WRITER_GROUP_KIND, qos, nullptr,
                                    (int32_t)STATUS_MASK, plugin->writerGroupEa, worker));
    if (plugin->writerGroup == nullptr) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_ANY_FAILURE_ss, "create group ", "writerGroup");
        return false;
    }
    return true;
}

void sedpSetUpListeners(DISCSimpleEndpointDiscoveryPlugin *plugin) noexcept
{
    DISCSimpleEndpointDiscoveryPluginReaderListener *subscriptions[2] = {&plugin->subscriptionReaderListener,
                                                                         &plugin->secureSubscriptionReaderListener};
    DISCSimpleEndpointDiscoveryPluginReaderListener *publications[2] = {&plugin->publicationReaderListener,
                                                                        &plugin->securePublicationReaderListener};
    for (DISCSimpleEndpointDiscoveryPluginReaderListener *l : subscriptions) {
        l->base.onDataAvailable = DISCSimpleEndpointDiscoveryPlugin_subscriptionReaderListenerOnDataAvailable;
        l->base.onSampleLost = DISCSimpleDiscoveryPluginReaderListener_onSampleLost;
        l->base.onSampleRejected = DISCSimpleDiscoveryPluginReaderListener_onSampleRejected;
        l->plugin = plugin;
    }
    for (DISCSimpleEndpointDiscoveryPluginReaderListener *l : publications) {
        l->base.onDataAvailable = DISCSimpleEndpointDiscoveryPlugin_publicationReaderListenerOnDataAvailable;
        l->base.onSampleLost = DISCSimpleDiscoveryPluginReaderListener_onSampleLost;
        l->base.onSampleRejected = DISCSimpleDiscoveryPluginReaderListener_onSampleRejected;
        l->plugin = plugin;
    }
}

void sedpFillListener(DISCSimpleEndpointDiscoveryPlugin *plugin) noexcept
{
    plugin->listener = DISCEndpointDiscoveryPluginPDFListener{
        .compareCookieValues = DISCSimpleDiscoveryPluginPDFListener_compare,
        .getBuiltinEndpoints = DISCSimpleEndpointDiscoveryPluginPDFListener_getBuiltinEndpoints,
        .onAfterLocalParticipantEnabled = DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalParticipantEnabled,
        .onBeforeLocalParticipantDeleted = DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeLocalParticipantDeleted,
        .onAfterRemoteParticipantEnabled = DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterRemoteParticipantEnabled,
        .onBeforeRemoteParticipantUnregistered =
            DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeRemoteParticipantUnregistered,
        .onBeforeRemoteParticipantDeleted =
            DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeRemoteParticipantDeleted,
        .onAfterLocalWriterEnabled = DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterEnabled,
        .onAfterLocalWriterChanged = DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterChanged,
        .onAfterLocalWriterDeleted = DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterDeleted,
        .onAfterLocalReaderEnabled = DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderEnabled,
        .onAfterLocalReaderChanged = DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderChanged,
        .onAfterLocalReaderDeleted = DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderDeleted,
        .onAfterRemoteEndpointTypeResolved =
            DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterRemoteEndpointTypeResolved,
        .pluginObject = plugin,
    };
}

/* Steps 2 to 7 of creation; false at the first failure (logged). */
bool sedpBuild(DISCSimpleEndpointDiscoveryPlugin *plugin, DISCPluginManager *manager, VRAKWorker *worker) noexcept
{
    if (!sedpRegisterType(plugin, DISCBuiltinTopicPublicationDataPlugin_assert(1), DISC_SEDP_PUBLICATION_TYPE_NAME,
                          worker)) {
        return false;
    }
    /* A subscription type that cannot be registered fails the topic
     * creation below, which names it. */
    (void)sedpRegisterType(plugin, DISCBuiltinTopicSubscriptionDataPlugin_assert(1), DISC_SEDP_SUBSCRIPTION_TYPE_NAME,
                           worker);
    if (!sedpCreateTopics(plugin, worker) || !sedpCreateGroups(plugin, worker)) return false;
    sedpSetUpListeners(plugin);
    if (!sedpCreateDetectors(plugin, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_ANY_FAILURE_s, "create detectors");
        return false;
    }
    if (!sedpCreateAnnouncers(plugin, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_ANY_FAILURE_s, "create announcers");
        return false;
    }
    sedpFillListener(plugin);
    unsigned char storage[DISC_PLUGIN_LISTENER_STORAGE_SIZE] = {0};
    plugin->handle = DISCPluginManager_registerEndpointDiscoveryPlugin(manager, &plugin->listener, storage, worker);
    if (plugin->handle == nullptr) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_ANY_FAILURE_s, "register plugin");
        return false;
    }
    return true;
}

/* The record's free (the takes' freeOwner): the kept HEARTBEATs lose the
 * plug-in's use with it. */
void sedpFree(void *record) noexcept
{
    auto *plugin = static_cast<DISCSimpleEndpointDiscoveryPlugin *>(record);
    sedpEarlyRelease(plugin->earlyHeartbeats);
    free(plugin);
}

} // namespace

void DISCSimpleEndpointDiscoveryPluginProperty_initialize(
    struct DISCSimpleEndpointDiscoveryPluginProperty *property,
    const struct MIGRtpsGuidPrefix *participantGuidPrefix) noexcept
{
    memset(property, 0, sizeof(*property));
    if (participantGuidPrefix != nullptr) property->participantGuidPrefix = *participantGuidPrefix;
    property->lbSerializationClassId = 1;
    property->topicDataMaximumLength = DEFAULT_DATA_MAXIMUM_LENGTH;
    property->publicationGroupDataMaximumLength = DEFAULT_DATA_MAXIMUM_LENGTH;
    property->publicationUserDataMaximumLength = DEFAULT_DATA_MAXIMUM_LENGTH;
    property->subscriptionGroupDataMaximumLength = DEFAULT_DATA_MAXIMUM_LENGTH;
    property->subscriptionUserDataMaximumLength = DEFAULT_DATA_MAXIMUM_LENGTH;
    property->maximumPartitions = DEFAULT_MAXIMUM_PARTITIONS;
    property->partitionMaximumLength = DEFAULT_PARTITION_MAXIMUM_LENGTH;
    property->typeCodeMaximumLength = DEFAULT_TYPE_CODE_MAXIMUM_LENGTH;
    property->typeObjectMaximumSerializedLength = DEFAULT_TYPE_OBJECT_MAXIMUM_LENGTH;
    property->serializedTypeObjectDynamicAllocationThreshold = DEFAULT_TYPE_OBJECT_MAXIMUM_LENGTH;
    property->typeObjectMaximumDeserializedLength = DEFAULT_TYPE_OBJECT_MAXIMUM_LENGTH;
    property->deserializedTypeObjectDynamicAllocationThreshold = 4096;
    property->typeObjectLbSerializationThreshold = 0;
    property->contentFilterPropertyMaximumLength = DEFAULT_CONTENT_FILTER_MAXIMUM_LENGTH;
    property->locatorFilterSequenceMaximumLength = 4;
    property->locatorFilterExpressionMaximumLength = DEFAULT_CONTENT_FILTER_MAXIMUM_LENGTH;
    PRESPsSrReaderProperty_initialize(&property->publicationsDetectorProperty);
    PRESPsSrReaderProperty_initialize(&property->subscriptionsDetectorProperty);
    PRESPsSrWriterProperty_initialize(&property->publicationsAnnouncerProperty);
    PRESPsSrWriterProperty_initialize(&property->subscriptionsAnnouncerProperty);
    property->publicationsDetectorProperty.parameter.multicastLocator.kind = -1;
    property->subscriptionsDetectorProperty.parameter.multicastLocator.kind = -1;
    property->publicationPropertyListMaximumLength = DEFAULT_PROPERTY_LIST_MAXIMUM_LENGTH;
    property->publicationPropertyStringMaximumLength = DEFAULT_PROPERTY_STRING_MAXIMUM_LENGTH;
    property->subscriptionPropertyListMaximumLength = DEFAULT_PROPERTY_LIST_MAXIMUM_LENGTH;
    property->subscriptionPropertyStringMaximumLength = DEFAULT_PROPERTY_STRING_MAXIMUM_LENGTH;
    property->publicationDataTagListMaximumLength = DEFAULT_PROPERTY_LIST_MAXIMUM_LENGTH;
    property->publicationDataTagStringMaximumLength = DEFAULT_PROPERTY_STRING_MAXIMUM_LENGTH;
    property->subscriptionDataTagListMaximumLength = DEFAULT_PROPERTY_LIST_MAXIMUM_LENGTH;
    property->subscriptionDataTagStringMaximumLength = DEFAULT_PROPERTY_STRING_MAXIMUM_LENGTH;
    property->remoteLocatorListMaxLength = DISC_BUILTIN_ENDPOINT_LOCATOR_MAX;
}

struct DISCSimpleEndpointDiscoveryPlugin *
DISCSimpleEndpointDiscoveryPlugin_new(struct PRESParticipant *participant, struct VRAKExclusiveArea *readerGroupEa,
                                      struct VRAKExclusiveArea *writerGroupEa,
                                      const struct DISCSimpleEndpointDiscoveryPluginProperty *property,
                                      struct DISCPluginManager *manager, struct VRAKWorker *worker) noexcept
{
    auto *plugin =
        static_cast<DISCSimpleEndpointDiscoveryPlugin *>(calloc(1, sizeof(DISCSimpleEndpointDiscoveryPlugin)));
    if (plugin == nullptr) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                       "no space on heap for structure of size %d bytes\n",
                       (int)sizeof(DISCSimpleEndpointDiscoveryPlugin));
        return nullptr;
    }
    sdpTakesInitialize(&plugin->takes, plugin, sedpFree);
    plugin->earlyHeartbeats = sedpEarlyNew();
    if (plugin->earlyHeartbeats == nullptr) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_ERROR, NEW, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                       "no space on heap for structure of size %d bytes\n", (int)sizeof(DISCSedpEarlyHeartbeats));
        free(plugin);
        return nullptr;
    }
    plugin->participant = participant;
    plugin->facade = participant->facade;
    plugin->readerGroupEa = readerGroupEa;
    plugin->writerGroupEa = writerGroupEa;
    plugin->property = *property;
    if (!sedpBuild(plugin, manager, worker)) {
        sedpFinalizeEntities(plugin, worker);
        sedpFree(plugin);
        return nullptr;
    }
    return plugin;
}

void DISCSimpleEndpointDiscoveryPlugin_delete(struct DISCSimpleEndpointDiscoveryPlugin *plugin) noexcept
{
    if (plugin != nullptr && sdpTakesDelete(&plugin->takes)) sedpFree(plugin);
}

int32_t DISCSimpleEndpointDiscoveryPlugin_enable(struct DISCSimpleEndpointDiscoveryPlugin *,
                                                 struct VRAKWorker *) noexcept
{
    return 1;
}

int32_t DISCSimpleEndpointDiscoveryPlugin_shutdown(struct DISCSimpleEndpointDiscoveryPlugin *,
                                                   struct VRAKWorker *) noexcept
{
    return 1;
}

void DISCSimpleEndpointDiscoveryPlugin_finalizePlugins(void) noexcept
{
    /* Without the global lock: the caller guarantees no participant uses
     * the records any more. An empty cell yields a fresh record, freed at
     * once. */
    PRESTypePlugin **cells[2] = {DISCBuiltinTopicPublicationDataPlugin_assert(0),
                                 DISCBuiltinTopicSubscriptionDataPlugin_assert(0)};
    for (PRESTypePlugin **cell : cells) {
        if (cell == nullptr) continue;
        ORXOsapiHeap_freeStructure(*cell);
        *cell = nullptr;
    }
}

struct PRESPsReader *
DISCSimpleEndpointDiscoveryPlugin_getPublicationReader(const struct DISCSimpleEndpointDiscoveryPlugin *plugin) noexcept
{
    return plugin->publicationReader;
}

struct PRESPsReader *
DISCSimpleEndpointDiscoveryPlugin_getSubscriptionReader(const struct DISCSimpleEndpointDiscoveryPlugin *plugin) noexcept
{
    return plugin->subscriptionReader;
}
