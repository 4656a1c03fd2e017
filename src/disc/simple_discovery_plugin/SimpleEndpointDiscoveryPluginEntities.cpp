/* The builtin entities of simple endpoint discovery: the detectors (reader
 * group) and announcers (writer group), their fixed settings, and their
 * teardown.
 *
 * Fixed settings (the choice of this plug-in, applied to the plug-in's own
 * copy of the creator's property; the creator's record is never written):
 *   - every detector and announcer is reliable and transient local, keeps
 *     the last sample of each instance (one announcement per endpoint) and
 *     runs the reliable stateful protocol (protocol word: reliable bit set,
 *     anonymous bit clear);
 *   - the protocol timing is the reliable protocol's production timing
 *     (commend/facade/ReliabilityDefaults.h): HEARTBEAT and NACK response
 *     delays, suppression durations and heartbeat periods, so that the
 *     announcements are repaired as the user data are;
 *   - announcers answer no topic queries and do not assert themselves as
 *     remote endpoints of their own service (the plug-in never matches its
 *     own announcements: the detectors drop samples keyed with the local
 *     prefix anyway).
 * The secure endpoints take the security attributes the participant's
 * security plug-in gives for their topic, with key protection turned off:
 * an endpoint's announcement is keyed by its GUID, which every detector
 * must read.
 */
#include <stdlib.h>
#include <string.h>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsServiceEntity.h"

namespace zeph::disc::detail {

namespace {

const char *const CREATE_DETECTORS = "DISCSimpleEndpointDiscoveryPlugin_createDetectors";
const char *const CREATE_ANNOUNCERS = "DISCSimpleEndpointDiscoveryPlugin_createAnnouncers";
const char *const FINALIZE = "DISCSimpleEndpointDiscoveryPlugin_finalizeEntities";
const int32_t DETECTOR_LISTENER_MASK = 0x8A;
const uint32_t SECURITY_VALID = 0x80000000u;

/* The settings every builtin endpoint of the plug-in fixes. */
PRESBuiltinEndpointSettings sedpSettings() noexcept
{
    PRESBuiltinEndpointSettings s;
    PRESBuiltinEndpointSettings_initialize(&s);
    s.durabilityKind = PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL;
    s.reliabilityKind = PRES_BUILTIN_RELIABILITY_RELIABLE;
    s.historyDepth = 1;
    s.protocolWord = PRES_BUILTIN_PROTOCOL_RELIABLE;
    return s;
}

void sedpFixReader(PRESPsReaderProperty *p) noexcept
{
    const PRESBuiltinEndpointSettings s = sedpSettings();
    PRESBuiltinEndpointSettings_applyToReader(&s, p);
    PRESPsReaderProtocolSettings_useReliabilityDefaults(&p->readerProtocol);
    p->assertAsRemoteEndpoint = 0;
}

void sedpFixWriter(PRESPsWriterProperty *p) noexcept
{
    const PRESBuiltinEndpointSettings s = sedpSettings();
    PRESBuiltinEndpointSettings_applyToWriter(&s, p);
    p->topicQueryDispatchQosPolicy.enable = 0;
    PRESPsWriterProtocolSettings_useReliabilityDefaults(&p->writerProtocol);
    p->assertAsRemoteEndpoint = 0;
}

/* The limits of the publication (kind 2) or subscription (kind 1) list. */
DISCBuiltinEndpointLimits sedpLimits(const DISCSimpleEndpointDiscoveryPluginProperty &p, int32_t kind) noexcept
{
    const bool publication = kind == DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION;
    DISCBuiltinEndpointLimits l;
    memset(&l, 0, sizeof(l));
    l.serializationClassId = p.lbSerializationClassId;
    l.userDataMaxLength = publication ? p.publicationUserDataMaximumLength : p.subscriptionUserDataMaximumLength;
    l.groupDataMaxLength = publication ? p.publicationGroupDataMaximumLength : p.subscriptionGroupDataMaximumLength;
    l.topicDataMaxLength = p.topicDataMaximumLength;
    l.partitionMaxLength = p.partitionMaximumLength;
    l.contentFilterPropertyMaxLength = p.contentFilterPropertyMaximumLength;
    l.typeCodeMaxLength = p.typeCodeMaximumLength;
    l.typeObjectMaxSerializedLength = p.typeObjectMaximumSerializedLength;
    l.serializedTypeObjectDynamicAllocationThreshold = p.serializedTypeObjectDynamicAllocationThreshold;
    l.typeObjectMaxDeserializedLength = p.typeObjectMaximumDeserializedLength;
    l.deserializedTypeObjectDynamicAllocationThreshold = p.deserializedTypeObjectDynamicAllocationThreshold;
    l.typeObjectSerializationThreshold = p.typeObjectLbSerializationThreshold;
    l.propertyListMaxLength =
        publication ? p.publicationPropertyListMaximumLength : p.subscriptionPropertyListMaximumLength;
    l.propertyStringMaxLength =
        publication ? p.publicationPropertyStringMaximumLength : p.subscriptionPropertyStringMaximumLength;
    l.dataTagListMaxLength =
        publication ? p.publicationDataTagListMaximumLength : p.subscriptionDataTagListMaximumLength;
    l.dataTagStringMaxLength =
        publication ? p.publicationDataTagStringMaximumLength : p.subscriptionDataTagStringMaximumLength;
    l.maxPartitions = p.maximumPartitions;
    l.locatorFilterSeqMaxLength = p.locatorFilterSequenceMaximumLength;
    l.locatorFilterExpressionMaxLength = p.locatorFilterExpressionMaximumLength;
    l.rtpsDiscoveryOptimization = p.enableRtpsDiscoveryOptimization;
    return l;
}

/* One endpoint's two property lists: the publication list (kind 2) for the
 * publication endpoints, the subscription list (kind 1) for the others. */
bool sedpBuildList(PRESPropertyQosPolicy *list, const DISCSimpleEndpointDiscoveryPluginProperty &p, int32_t kind,
                   const char *method, const char *what) noexcept
{
    memset(list, 0, sizeof(*list));
    const DISCBuiltinEndpointLimits limits = sedpLimits(p, kind);
    if (DISCBuiltin_createEndpointProperties(list, &limits, kind)) return true;
    SEDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_ss, "create ", what);
    return false;
}

/* The secure endpoint's attributes into its parameter, key protection
 * cleared (warned). Also kept in *attributes and *algorithms for the
 * remote builtin endpoints of the same topic. */
bool sedpSecureAttributes(DISCSimpleEndpointDiscoveryPlugin *plugin, DISCBuiltinEndpointParameter *common,
                          const char *topicName, uint32_t objectId, const char *method, const char *what,
                          const char *dcpsName, const char *role, uint32_t *attributes, uint64_t *algorithms,
                          VRAKWorker *worker) noexcept
{
    PRESEndpointSecurityAttributes got;
    memset(&got, 0, sizeof(got));
    if (!PRESParticipant_getEndpointSecAttributes(plugin->participant, &got, topicName, nullptr, objectId, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_ss, "get ", what);
        return false;
    }
    if ((got.protectionInfo.bitmask & SECURITY_VALID) != 0 &&
        (got.protectionInfo.bitmask & PRES_BUILTIN_SECURITY_KEY_PROTECTED) != 0) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_WARNING, method, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                       "%s is incompatible with key protection. %s's is_key_protected has been set to false.\n",
                       dcpsName, role);
        got.protectionInfo.bitmask &= ~PRES_BUILTIN_SECURITY_KEY_PROTECTED;
    }
    common->securityProtectionInfo.bitmask = got.protectionInfo.bitmask;
    common->securityProtectionInfo.pluginBitmask = got.protectionInfo.pluginBitmask;
    /* Supported masks in the low word, required ones in the high word. */
    common->securityAlgorithmInfo.supported = (uint32_t)got.algorithmInfo;
    common->securityAlgorithmInfo.required = (uint32_t)(got.algorithmInfo >> 32);
    *attributes = got.protectionInfo.bitmask;
    *algorithms = got.algorithmInfo;
    return true;
}

/* The endpoint is made from its property (as the public API library makes
 * user endpoints), through the service that owns the group. */
void *sedpCreateEndpoint(DISCSimpleEndpointDiscoveryPlugin *plugin, void *group, PRESTopic *topic, uint32_t objectId,
                         const void *property, PRESPsReaderListener *listener, int32_t mask, const char *method,
                         VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const PRESTypePlugin *type = PRESParticipant_getTypePluginFromTopic(plugin->participant, topic, worker);
    PRESPsService *service = sedpServiceOf(group);
    void *endpoint = type == nullptr || service == nullptr
                         ? nullptr
                         : PRESPsService_createLocalEndpointFromProperty(
                               service, &reason, nullptr, group, &topic->localTopicWR,
                               const_cast<PRESTypePlugin *>(type), objectId, property, listener, mask, mask, worker);
    if (endpoint == nullptr) SEDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "create local endpoint");
    return endpoint;
}

/* Destroys *endpoint of group (when it exists) and clears the field. */
void sedpDestroyEndpoint(DISCSimpleEndpointDiscoveryPlugin *plugin, void *group, void **endpoint,
                         VRAKWorker *worker) noexcept
{
    if (*endpoint == nullptr) return;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyLocalEndpoint(plugin->participant, &reason, nullptr, group, *endpoint, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, FINALIZE, ORX_LOG_ANY_FAILURE_s, "destroy local endpoint");
        return;
    }
    *endpoint = nullptr;
}

/* One direction's plain and secure detector (publications or
 * subscriptions). */
struct DetectorRow {
    PRESPsReaderProperty *property;
    int32_t listKind;
    const char *listWhat;
    PRESTopic *topic;
    uint32_t objectId;
    DISCSimpleEndpointDiscoveryPluginReaderListener *listener;
    PRESPsReader **reader;
    PRESTopic *secureTopic;
    const char *secureTopicName;
    uint32_t secureObjectId;
    DISCSimpleEndpointDiscoveryPluginReaderListener *secureListener;
    PRESPsReader **secureReader;
    const char *attributesWhat;
    const char *dcpsName;
    int index; /* into the kept security attributes */
};

bool sedpCreateDetectorPair(DISCSimpleEndpointDiscoveryPlugin *plugin, const DetectorRow &row,
                            PRESPropertyQosPolicy *list, VRAKWorker *worker) noexcept
{
    sedpFixReader(row.property);
    if (!sedpBuildList(list, plugin->property, row.listKind, CREATE_DETECTORS, row.listWhat)) return false;
    row.property->parameter.common.propertyQosPolicy = *list;
    *row.reader = static_cast<PRESPsReader *>(sedpCreateEndpoint(plugin, plugin->readerGroup, row.topic, row.objectId,
                                                                 row.property, &row.listener->base,
                                                                 DETECTOR_LISTENER_MASK, CREATE_DETECTORS, worker));
    return *row.reader != nullptr;
}

bool sedpCreateSecureDetector(DISCSimpleEndpointDiscoveryPlugin *plugin, const DetectorRow &row,
                              VRAKWorker *worker) noexcept
{
    if (!sedpSecureAttributes(plugin, &row.property->parameter.common, row.secureTopicName, row.secureObjectId,
                              CREATE_DETECTORS, row.attributesWhat, row.dcpsName, "reader",
                              &plugin->secureReaderAttributes[row.index], &plugin->secureReaderAlgorithms[row.index],
                              worker)) {
        return false;
    }
    *row.secureReader = static_cast<PRESPsReader *>(
        sedpCreateEndpoint(plugin, plugin->readerGroup, row.secureTopic, row.secureObjectId, row.property,
                           &row.secureListener->base, DETECTOR_LISTENER_MASK, CREATE_DETECTORS, worker));
    return *row.secureReader != nullptr;
}

/* One direction's plain and secure announcer. */
struct AnnouncerRow {
    PRESPsWriterProperty *property;
    int32_t listKind;
    const char *listWhat;
    PRESTopic *topic;
    uint32_t objectId;
    PRESPsWriter **writer;
    PRESTopic *secureTopic;
    const char *secureTopicName;
    uint32_t secureObjectId;
    PRESPsWriter **secureWriter;
    const char *attributesWhat;
    const char *dcpsName;
    int index;
};

bool sedpCreateAnnouncerPair(DISCSimpleEndpointDiscoveryPlugin *plugin, const AnnouncerRow &row,
                             PRESPropertyQosPolicy *list, bool secure, VRAKWorker *worker) noexcept
{
    sedpFixWriter(row.property);
    if (!sedpBuildList(list, plugin->property, row.listKind, CREATE_ANNOUNCERS, row.listWhat)) return false;
    row.property->parameter.common.propertyQosPolicy = *list;
    *row.writer = static_cast<PRESPsWriter *>(sedpCreateEndpoint(plugin, plugin->writerGroup, row.topic, row.objectId,
                                                                 row.property, nullptr, 0, CREATE_ANNOUNCERS, worker));
    if (*row.writer == nullptr) return false;
    if (!secure) return true;
    if (!sedpSecureAttributes(plugin, &row.property->parameter.common, row.secureTopicName, row.secureObjectId,
                              CREATE_ANNOUNCERS, row.attributesWhat, row.dcpsName, "writer",
                              &plugin->secureWriterAttributes[row.index], &plugin->secureWriterAlgorithms[row.index],
                              worker)) {
        return false;
    }
    *row.secureWriter =
        static_cast<PRESPsWriter *>(sedpCreateEndpoint(plugin, plugin->writerGroup, row.secureTopic, row.secureObjectId,
                                                       row.property, nullptr, 0, CREATE_ANNOUNCERS, worker));
    return *row.secureWriter != nullptr;
}

/* The property lists pointed at the caller's storage: the endpoints keep
 * copies, so the copies in the record are cleared before the lists go. */
void sedpReleaseLists(PRESPropertyQosPolicy *lists, PRESPropertyQosPolicy *const *fields, int count) noexcept
{
    for (int i = 0; i < count; ++i) {
        memset(fields[i], 0, sizeof(*fields[i]));
        DISCBuiltin_deleteProperties(&lists[i]);
    }
}

void sedpDestroyTopic(DISCSimpleEndpointDiscoveryPlugin *plugin, PRESTopic **topic, VRAKWorker *worker) noexcept
{
    if (*topic == nullptr) return;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t destroyed = 0;
    if (!PRESParticipant_destroyTopic(plugin->participant, &reason, &destroyed, *topic, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, FINALIZE, ORX_LOG_ANY_FAILURE_s, "destroy topic");
        return;
    }
    *topic = nullptr;
}

void sedpDestroyGroup(DISCSimpleEndpointDiscoveryPlugin *plugin, void **group, const char *name,
                      VRAKWorker *worker) noexcept
{
    if (*group == nullptr) return;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyGroup(plugin->participant, &reason, *group, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, FINALIZE, ORX_LOG_ANY_FAILURE_ss, "destroy group ", name);
        return;
    }
    *group = nullptr;
}

} // namespace

PRESPsService *sedpServiceOf(const void *group) noexcept
{
    if (group == nullptr) return nullptr;
    const PRESParticipantServiceOperations *ops = static_cast<const PRESParticipantServiceGroup *>(group)->service;
    return ops == nullptr ? nullptr : static_cast<PRESPsService *>(ops->service);
}

bool sedpCreateDetectors(DISCSimpleEndpointDiscoveryPlugin *plugin, VRAKWorker *worker) noexcept
{
    DISCSimpleEndpointDiscoveryPluginProperty &p = plugin->property;
    const DetectorRow rows[2] = {
        {&p.publicationsDetectorProperty, DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, "publication detector properties",
         plugin->publicationTopic, DISC_SEDP_PUBLICATION_READER_OID, &plugin->publicationReaderListener,
         &plugin->publicationReader, plugin->securePublicationTopic, DISC_SEDP_SECURE_PUBLICATION_TOPIC_NAME,
         DISC_SEDP_SECURE_PUBLICATION_READER_OID, &plugin->securePublicationReaderListener,
         &plugin->securePublicationReader, "publication detector security attributes", "DCPSPublicationsSecure", 0},
        {&p.subscriptionsDetectorProperty, DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION, "subscription detector properties",
         plugin->subscriptionTopic, DISC_SEDP_SUBSCRIPTION_READER_OID, &plugin->subscriptionReaderListener,
         &plugin->subscriptionReader, plugin->secureSubscriptionTopic, DISC_SEDP_SECURE_SUBSCRIPTION_TOPIC_NAME,
         DISC_SEDP_SECURE_SUBSCRIPTION_READER_OID, &plugin->secureSubscriptionReaderListener,
         &plugin->secureSubscriptionReader, "subscription detector security attributes", "DCPSSubscriptionsSecure", 1}};
    PRESPropertyQosPolicy lists[2];
    memset(lists, 0, sizeof(lists));
    bool ok = true;
    for (int i = 0; ok && i < 2; ++i) ok = sedpCreateDetectorPair(plugin, rows[i], &lists[i], worker);
    const bool secure = plugin->securePublicationTopic != nullptr && plugin->secureSubscriptionTopic != nullptr;
    for (int i = 0; ok && secure && i < 2; ++i) ok = sedpCreateSecureDetector(plugin, rows[i], worker);
    PRESPropertyQosPolicy *const fields[2] = {&p.publicationsDetectorProperty.parameter.common.propertyQosPolicy,
                                              &p.subscriptionsDetectorProperty.parameter.common.propertyQosPolicy};
    sedpReleaseLists(lists, fields, 2);
    if (!ok) {
        PRESPsReader **readers[4] = {&plugin->secureSubscriptionReader, &plugin->securePublicationReader,
                                     &plugin->subscriptionReader, &plugin->publicationReader};
        for (PRESPsReader **r : readers) {
            sedpDestroyEndpoint(plugin, plugin->readerGroup, reinterpret_cast<void **>(r), worker);
        }
    }
    return ok;
}

bool sedpCreateAnnouncers(DISCSimpleEndpointDiscoveryPlugin *plugin, VRAKWorker *worker) noexcept
{
    DISCSimpleEndpointDiscoveryPluginProperty &p = plugin->property;
    const AnnouncerRow rows[2] = {
        {&p.publicationsAnnouncerProperty, DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, "publication announcer properties",
         plugin->publicationTopic, DISC_SEDP_PUBLICATION_WRITER_OID, &plugin->publicationWriter,
         plugin->securePublicationTopic, DISC_SEDP_SECURE_PUBLICATION_TOPIC_NAME,
         DISC_SEDP_SECURE_PUBLICATION_WRITER_OID, &plugin->securePublicationWriter,
         "publication announcer security attributes", "DCPSPublicationsSecure", 0},
        {&p.subscriptionsAnnouncerProperty, DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION,
         "subscription announcer properties", plugin->subscriptionTopic, DISC_SEDP_SUBSCRIPTION_WRITER_OID,
         &plugin->subscriptionWriter, plugin->secureSubscriptionTopic, DISC_SEDP_SECURE_SUBSCRIPTION_TOPIC_NAME,
         DISC_SEDP_SECURE_SUBSCRIPTION_WRITER_OID, &plugin->secureSubscriptionWriter,
         "subscription announcer security attributes", "DCPSSubscriptionsSecure", 1}};
    const bool secure = PRESParticipant_isFullSecurityEnabled(plugin->participant) &&
                        plugin->securePublicationTopic != nullptr && plugin->secureSubscriptionTopic != nullptr;
    PRESPropertyQosPolicy lists[2];
    memset(lists, 0, sizeof(lists));
    bool ok = true;
    for (int i = 0; ok && i < 2; ++i) ok = sedpCreateAnnouncerPair(plugin, rows[i], &lists[i], secure, worker);
    PRESPropertyQosPolicy *const fields[2] = {&p.publicationsAnnouncerProperty.parameter.common.propertyQosPolicy,
                                              &p.subscriptionsAnnouncerProperty.parameter.common.propertyQosPolicy};
    sedpReleaseLists(lists, fields, 2);
    if (!ok) {
        PRESPsWriter **writers[4] = {&plugin->secureSubscriptionWriter, &plugin->securePublicationWriter,
                                     &plugin->subscriptionWriter, &plugin->publicationWriter};
        for (PRESPsWriter **w : writers) {
            sedpDestroyEndpoint(plugin, plugin->writerGroup, reinterpret_cast<void **>(w), worker);
        }
    }
    return ok;
}

void sedpFinalizeEntities(DISCSimpleEndpointDiscoveryPlugin *plugin, VRAKWorker *worker) noexcept
{
    PRESPsWriter **writers[4] = {&plugin->secureSubscriptionWriter, &plugin->securePublicationWriter,
                                 &plugin->subscriptionWriter, &plugin->publicationWriter};
    for (PRESPsWriter **w : writers) {
        sedpDestroyEndpoint(plugin, plugin->writerGroup, reinterpret_cast<void **>(w), worker);
    }
    PRESPsReader **readers[4] = {&plugin->secureSubscriptionReader, &plugin->securePublicationReader,
                                 &plugin->subscriptionReader, &plugin->publicationReader};
    for (PRESPsReader **r : readers) {
        sedpDestroyEndpoint(plugin, plugin->readerGroup, reinterpret_cast<void **>(r), worker);
    }
    sedpDestroyGroup(plugin, reinterpret_cast<void **>(&plugin->readerGroup), "readerGroup", worker);
    sedpDestroyGroup(plugin, reinterpret_cast<void **>(&plugin->writerGroup), "writerGroup", worker);
    PRESTopic **topics[4] = {&plugin->publicationTopic, &plugin->subscriptionTopic, &plugin->securePublicationTopic,
                             &plugin->secureSubscriptionTopic};
    for (PRESTopic **t : topics) sedpDestroyTopic(plugin, t, worker);
}

} // namespace zeph::disc::detail
