/* The plug-in manager's events as simple endpoint discovery handles them:
 * the local participant's enabling and deletion, remote participants
 * (their builtin detectors and announcers asserted in the service and
 * removed again), and local endpoints (announced, re-announced and
 * disposed on the announcers).
 *
 * Threads: the participant's enabling thread, the threads that enable or
 * delete local endpoints and the receive threads that assert remote
 * participants (see the plug-in manager). The record is only read here,
 * except `enabled`, written by the enabling and deleting threads, which
 * the participant serialises. Announcer writes go through the writer's
 * own locking.
 */
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/simple_discovery_plugin/SedpEarlyHeartbeats.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin_impl.h"
#include "log/common/LogTemplates.h"
#include "netio/common/Locator.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"

using namespace zeph::disc::detail;

namespace {

const char *const LOCAL_ENABLED = "DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalParticipantEnabled";
const char *const LOCAL_DELETED = "DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeLocalParticipantDeleted";
const char *const REMOTE_ENABLED = "DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterRemoteParticipantEnabled";
const char *const REMOTE_GONE = "DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeRemoteParticipantDeleted";
const char *const ANNOUNCE = "DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalEndpointEnabled";
const char *const DISPOSE = "DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalEndpointDeleted";
const int32_t SEND_QUEUE_SIZE_MAXIMUM = 256;

/* ---- Local participant ---- */

bool sedpEnableTopic(PRESTopic *topic, const char *name, VRAKWorker *worker) noexcept
{
    if (topic == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESTopic_enable(topic, &reason, worker)) return true;
    SEDP_LOG(ORX_LOG_BIT_ERROR, LOCAL_ENABLED, ORX_LOG_ANY_FAILURE_ss, "enable topic ", name);
    return false;
}

bool sedpEnableGroup(void *group, const char *name, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESPsService *service = sedpServiceOf(group);
    if (service != nullptr && PRESPsService_enableGroup(service, &reason, group, worker)) return true;
    SEDP_LOG(ORX_LOG_BIT_ERROR, LOCAL_ENABLED, ORX_LOG_ANY_FAILURE_ss, "enable group ", name);
    return false;
}

bool sedpEnableEndpoint(void *group, void *endpoint, VRAKWorker *worker) noexcept
{
    if (endpoint == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    PRESPsService *service = sedpServiceOf(group);
    if (service != nullptr && PRESPsService_enableLocalEndpoint(service, &reason, endpoint, worker)) return true;
    SEDP_LOG(ORX_LOG_BIT_ERROR, LOCAL_ENABLED, ORX_LOG_ANY_FAILURE_s, "enable endpoint");
    return false;
}

bool sedpEnableAll(DISCSimpleEndpointDiscoveryPlugin *p, VRAKWorker *worker) noexcept
{
    if (!sedpEnableTopic(p->publicationTopic, DISC_SEDP_PUBLICATION_TOPIC_NAME, worker) ||
        !sedpEnableTopic(p->subscriptionTopic, DISC_SEDP_SUBSCRIPTION_TOPIC_NAME, worker) ||
        !sedpEnableTopic(p->securePublicationTopic, DISC_SEDP_SECURE_PUBLICATION_TOPIC_NAME, worker) ||
        !sedpEnableTopic(p->secureSubscriptionTopic, DISC_SEDP_SECURE_SUBSCRIPTION_TOPIC_NAME, worker)) {
        return false;
    }
    if (!sedpEnableGroup(p->readerGroup, "readerGroup", worker) ||
        !sedpEnableGroup(p->writerGroup, "writerGroup", worker)) {
        return false;
    }
    void *readers[4] = {p->publicationReader, p->subscriptionReader, p->securePublicationReader,
                        p->secureSubscriptionReader};
    for (void *r : readers) {
        if (!sedpEnableEndpoint(p->readerGroup, r, worker)) return false;
    }
    void *writers[4] = {p->publicationWriter, p->subscriptionWriter, p->securePublicationWriter,
                        p->secureSubscriptionWriter};
    for (void *w : writers) {
        if (!sedpEnableEndpoint(p->writerGroup, w, worker)) return false;
    }
    return true;
}

/* ---- Remote participants ---- */

/* The bootstrap words that decide whether this plug-in serves a remote
 * participant. */
bool sedpBootstrapIsProxy(const DISCParticipantBootstrapInfo *b) noexcept
{
    return b != nullptr && b->words[0] == 2 && b->words[2] != 0;
}
bool sedpBootstrapIsServed(const DISCParticipantBootstrapInfo *b) noexcept
{
    return b != nullptr && b->words[0] == 2 && b->words[1] != 0;
}

bool sedpHasIdentityToken(const PRESParticipantParameter *p) noexcept
{
    const DISCBuiltinDataHolder &t = p->securityTokens.identityToken;
    return t.classId != nullptr || t.properties.length > 0 || t.binaryProperties.length > 0;
}

/* The fields the remote detectors and announcers share. Both are reached
 * on the participant's metatraffic unicast locators: the announcers' data
 * goes to a remote detector there, and a local detector's ACKNACKs go to a
 * remote announcer there (without them it could never ask for a repair
 * nor acknowledge, and a reliable announcer would never send). */
void sedpFillRemoteCommon(PRESPsRemoteEndpointParameter *e, const MIGRtpsGuid &participantGuid,
                          const PRESParticipantParameter *p, const char *topicName, const char *typeName) noexcept
{
    e->participantGuid = participantGuid;
    uint32_t count = p->metatrafficUnicastLocators.count;
    if (count > PRES_PS_REMOTE_UNICAST_LOCATOR_MAX) count = PRES_PS_REMOTE_UNICAST_LOCATOR_MAX;
    e->unicastLocator.count = (int32_t)count;
    for (uint32_t i = 0; i < count; ++i) e->unicastLocator.locators[i] = p->metatrafficUnicastLocators.locators[i];
    e->vendorId = p->vendorId;
    e->productVersion = p->productVersion;
    e->protocolVersion = p->protocolVersion;
    e->topicName = topicName;
    e->typeName = typeName;
    e->reliabilityQosPolicy.kind = PRES_BUILTIN_RELIABILITY_RELIABLE;
    e->durabilityKind = PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL;
    ORXNtpTime_setInfinite(&e->livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&e->deadlinePeriod);
    e->dataRepresentationQosPolicy.maximum = PRES_DATA_REPRESENTATION_MAX;
}

/* One remote builtin endpoint: its bit, object id, direction and topic. */
struct RemoteRow {
    uint32_t bit;
    uint32_t objectId;
    bool reader;
    bool publication;
    bool secure;
};
const RemoteRow REMOTE_ROWS[8] = {{0x20u, DISC_SEDP_SUBSCRIPTION_READER_OID, true, false, false},
                                  {0x8u, DISC_SEDP_PUBLICATION_READER_OID, true, true, false},
                                  {0x10u, DISC_SEDP_SUBSCRIPTION_WRITER_OID, false, false, false},
                                  {0x4u, DISC_SEDP_PUBLICATION_WRITER_OID, false, true, false},
                                  {0x80000u, DISC_SEDP_SECURE_SUBSCRIPTION_READER_OID, true, false, true},
                                  {0x20000u, DISC_SEDP_SECURE_PUBLICATION_READER_OID, true, true, true},
                                  {0x40000u, DISC_SEDP_SECURE_SUBSCRIPTION_WRITER_OID, false, false, true},
                                  {0x10000u, DISC_SEDP_SECURE_PUBLICATION_WRITER_OID, false, true, true}};

const char *sedpTopicOf(const RemoteRow &row) noexcept
{
    if (row.publication) return row.secure ? DISC_SEDP_SECURE_PUBLICATION_TOPIC_NAME : DISC_SEDP_PUBLICATION_TOPIC_NAME;
    return row.secure ? DISC_SEDP_SECURE_SUBSCRIPTION_TOPIC_NAME : DISC_SEDP_SUBSCRIPTION_TOPIC_NAME;
}

/* Asserts one remote builtin endpoint of the remote participant. */
bool sedpAssertRemote(DISCSimpleEndpointDiscoveryPlugin *plugin, const RemoteRow &row,
                      const MIGRtpsGuid &participantGuid, const PRESParticipantParameter *p,
                      VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid guid = {participantGuid.hostId, participantGuid.appId, participantGuid.instanceId, row.objectId};
    const char *typeName = row.publication ? DISC_SEDP_PUBLICATION_TYPE_NAME : DISC_SEDP_SUBSCRIPTION_TYPE_NAME;
    const int index = row.publication ? 0 : 1;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (row.reader) {
        PRESPsRemoteReaderParameter r;
        memset(&r, 0, sizeof(r));
        sedpFillRemoteCommon(&r.endpoint, participantGuid, p, sedpTopicOf(row), typeName);
        r.endpoint.virtualGuid = guid;
        if (p->metatrafficMulticastLocators.count > 0) {
            r.multicastLocator = p->metatrafficMulticastLocators.locators[0];
        } else {
            r.multicastLocator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
        }
        if (row.secure) {
            /* A remote secure detector carries the attributes the local
             * secure detector of its topic got: both ends of the topic
             * protect alike. */
            r.endpoint.securityProtectionInfo.bitmask = plugin->secureReaderAttributes[index];
            r.endpoint.securityAlgorithmInfo.supported = (uint32_t)plugin->secureReaderAlgorithms[index];
            r.endpoint.securityAlgorithmInfo.required = (uint32_t)(plugin->secureReaderAlgorithms[index] >> 32);
        }
        return PRESParticipant_assertRemoteEndpoint(plugin->participant, &reason, &guid, &r, worker) != 0;
    }
    PRESPsRemoteWriterParameter w;
    memset(&w, 0, sizeof(w));
    sedpFillRemoteCommon(&w.endpoint, participantGuid, p, sedpTopicOf(row), typeName);
    w.endpoint.virtualGuid = guid;
    ORXNtpTime_setInfinite(&w.lifespan);
    /* One session, nothing announced yet (the default of a remote writer). */
    const VRAKSequenceNumber firstSession = {0, 0};
    w.sessionCount = 1;
    w.sessionSns = &firstSession;
    const PRESPsReaderProperty &detector = row.publication ? plugin->property.publicationsDetectorProperty
                                                           : plugin->property.subscriptionsDetectorProperty;
    int32_t queue = detector.readerResourceLimits.leading[0];
    w.endpoint.queueSize = (queue < 0 || queue > SEND_QUEUE_SIZE_MAXIMUM) ? SEND_QUEUE_SIZE_MAXIMUM : queue;
    if (row.secure) {
        w.endpoint.securityProtectionInfo.bitmask = plugin->secureWriterAttributes[index];
        w.endpoint.securityAlgorithmInfo.supported = (uint32_t)plugin->secureWriterAlgorithms[index];
        w.endpoint.securityAlgorithmInfo.required = (uint32_t)(plugin->secureWriterAlgorithms[index] >> 32);
    }
    return PRESParticipant_assertRemoteEndpoint(plugin->participant, &reason, &guid, &w, worker) != 0;
}

/* Removes the remote participant's builtin endpoints in the removal order
 * (plain ones first); not-found is quiet. */
void sedpRemoveRemotes(DISCSimpleEndpointDiscoveryPlugin *plugin, const MIGRtpsGuid *participantGuid,
                       VRAKWorker *worker) noexcept
{
    static const uint32_t ORDER[8] = {
        DISC_SEDP_SUBSCRIPTION_READER_OID,        DISC_SEDP_PUBLICATION_READER_OID,
        DISC_SEDP_SUBSCRIPTION_WRITER_OID,        DISC_SEDP_PUBLICATION_WRITER_OID,
        DISC_SEDP_SECURE_SUBSCRIPTION_READER_OID, DISC_SEDP_SECURE_PUBLICATION_READER_OID,
        DISC_SEDP_SECURE_SUBSCRIPTION_WRITER_OID, DISC_SEDP_SECURE_PUBLICATION_WRITER_OID};
    for (uint32_t oid : ORDER) {
        const MIGRtpsGuid guid = {participantGuid->hostId, participantGuid->appId, participantGuid->instanceId, oid};
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (!PRESParticipant_removeRemoteEndpoint(plugin->participant, &reason, &guid, worker) &&
            reason != PRES_RETURN_NOT_FOUND) {
            SEDP_LOG(ORX_LOG_BIT_ERROR, REMOTE_GONE, ORX_LOG_ANY_FAILURE_s, "remove remote endpoint");
        }
    }
}

/* On the event thread, with no area held: the kept HEARTBEATs of the
 * remote participant (argument: its prefix) go to the interpreter again,
 * where the detectors now matched with its announcers answer them. */
void sedpReplayEarlyHeartbeats(void *owner, const void *argument, VRAKWorker *worker) noexcept
{
    auto *plugin = static_cast<DISCSimpleEndpointDiscoveryPlugin *>(owner);
    MIGRtpsGuidPrefix prefix;
    memcpy(&prefix, argument, sizeof(prefix));
    ORXNtpTime now = {0, 0};
    ORXClock *clock = plugin->facade != nullptr ? plugin->facade->timestampClock : nullptr;
    if (clock != nullptr) (void)ORXClock_getTime(clock, &now);
    (void)sedpEarlyReplay(plugin->earlyHeartbeats, prefix, now, worker);
}

/* The remote announcers of participantGuid are asserted: HEARTBEATs they
 * sent before are answered now, in a take of their own on the event thread,
 * where the answer goes out with no area held. A failed post is logged;
 * the writer's next HEARTBEAT is answered anyway. */
void sedpAnswerEarlyHeartbeats(DISCSimpleEndpointDiscoveryPlugin *plugin, const MIGRtpsGuid &participantGuid) noexcept
{
    const MIGRtpsGuidPrefix prefix = {participantGuid.hostId, participantGuid.appId, participantGuid.instanceId};
    if (!sedpEarlyHolds(plugin->earlyHeartbeats, prefix)) return;
    ORXEventGenerator *generator = plugin->facade != nullptr ? plugin->facade->eventGenerator : nullptr;
    if (!sdpTakesPost(&plugin->takes, generator, sedpReplayEarlyHeartbeats, &prefix, sizeof(prefix),
                      "ANSWER EARLY HEARTBEATS")) {
        SEDP_LOG(ORX_LOG_BIT_WARNING, REMOTE_ENABLED, ORX_LOG_ANY_FAILURE_s, "post early heartbeats");
    }
}

/* ---- Local endpoints ---- */

/* The announcer of a local endpoint: the secure one for a discovery-
 * protected endpoint. A protected endpoint without a secure announcer
 * (authentication without full security) gets none: announcing it in
 * clear would publish what its protection hides. */
PRESPsWriter *sedpAnnouncerFor(DISCSimpleEndpointDiscoveryPlugin *plugin, bool publication, int32_t discoveryProtected,
                               const char *method) noexcept
{
    PRESPsWriter *plain = publication ? plugin->publicationWriter : plugin->subscriptionWriter;
    PRESPsWriter *secure = publication ? plugin->securePublicationWriter : plugin->secureSubscriptionWriter;
    if (!discoveryProtected) return plain;
    if (secure == nullptr) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_WARNING, method, ORX_LOG_IGNORE_TEMPLATE,
                       "discovery-protected local %s not announced: no secure announcer.\n",
                       publication ? "writer" : "reader");
    }
    return secure;
}

/* The write parameters of an announcement: the registered instance and the
 * facade's timestamp clock read at the callback's start. */
struct AnnounceCall {
    PRESWriteParams params;
    ORXNtpTime now;
    PRESInstanceHandle handle;
};

void sedpReadNow(DISCSimpleEndpointDiscoveryPlugin *plugin, AnnounceCall *call) noexcept
{
    memset(call, 0, sizeof(*call));
    ORXClock *clock = plugin->facade != nullptr ? plugin->facade->timestampClock : nullptr;
    if (clock != nullptr) (void)ORXClock_getTime(clock, &call->now);
}

/* Registers the instance of sample on writer and prepares the parameters;
 * false (logged) when there is no usable instance. */
bool sedpRegister(PRESPsWriter *writer, void *sample, AnnounceCall *call, const char *method,
                  VRAKWorker *worker) noexcept
{
    if (!PRESPsWriter_registerInstance(writer, &call->handle, sample, &call->now, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "register instance");
        return false;
    }
    static const uint8_t ZERO[PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH] = {0};
    if (call->handle.kind == 0 && call->handle.length == PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH &&
        memcmp(call->handle.keyHash, ZERO, sizeof(ZERO)) == 0) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_s, "invalid instance handle");
        return false;
    }
    call->params.sourceTimestamp = &call->now;
    call->params.instanceHandle = &call->handle;
    call->params.identity.sn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
    call->params.relatedSampleIdentity.sn = VRAKSequenceNumber{-1, 0xFFFFFFFFu};
    return true;
}

void sedpAnnounce(DISCSimpleEndpointDiscoveryPlugin *plugin, bool publication, void *sample, int32_t discoveryProtected,
                  VRAKWorker *worker) noexcept
{
    AnnounceCall call;
    sedpReadNow(plugin, &call);
    PRESPsWriter *writer = sedpAnnouncerFor(plugin, publication, discoveryProtected, ANNOUNCE);
    if (writer == nullptr || !sedpRegister(writer, sample, &call, ANNOUNCE, worker)) return;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, sample, &call.params, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, ANNOUNCE, ORX_LOG_ANY_FAILURE_s, "write");
    }
}

void sedpDispose(DISCSimpleEndpointDiscoveryPlugin *plugin, bool publication, const MIGRtpsGuid *guid,
                 int32_t discoveryProtected, VRAKWorker *worker) noexcept
{
    AnnounceCall call;
    sedpReadNow(plugin, &call);
    PRESPsWriter *writer = sedpAnnouncerFor(plugin, publication, discoveryProtected, DISPOSE);
    if (writer == nullptr) return;
    /* The key alone: both sample kinds begin with the participant GUID and
     * the endpoint GUID. */
    DISCBuiltinTopicPublicationData publicationKey;
    DISCBuiltinTopicSubscriptionData subscriptionKey;
    memset(&publicationKey, 0, sizeof(publicationKey));
    memset(&subscriptionKey, 0, sizeof(subscriptionKey));
    const MIGRtpsGuid participantGuid = {guid->hostId, guid->appId, guid->instanceId,
                                         DISC_BUILTIN_PARTICIPANT_OBJECT_ID};
    publicationKey.guid = subscriptionKey.guid = *guid;
    publicationKey.participantGuid = subscriptionKey.participantGuid = participantGuid;
    void *sample = publication ? static_cast<void *>(&publicationKey) : static_cast<void *>(&subscriptionKey);
    if (!sedpRegister(writer, sample, &call, DISPOSE, worker)) return;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESPsWriter_disposeInternal(writer, &reason, nullptr, nullptr, sample, &call.params, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, DISPOSE, ORX_LOG_ANY_FAILURE_s, "dispose");
    }
}

} // namespace

void DISCSimpleEndpointDiscoveryPluginPDFListener_getBuiltinEndpoints(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *, uint32_t *mask,
    void *, struct VRAKWorker *) noexcept
{
    *mask |= DISC_SEDP_BUILTIN_ENDPOINT_MASK;
    if (PRESParticipant_isFullSecurityEnabled(sedpOf(listener)->participant)) {
        *mask |= DISC_SEDP_SECURE_BUILTIN_ENDPOINT_MASK;
    }
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalParticipantEnabled(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct DISCBuiltinTopicParticipantData *, void *, struct VRAKWorker *worker) noexcept
{
    DISCSimpleEndpointDiscoveryPlugin *plugin = sedpOf(listener);
    if (sedpEnableAll(plugin, worker)) plugin->enabled = 1;
    /* Without the rows a remote announcer's first HEARTBEAT may go
     * unanswered until its next one; discovery works on. */
    if (plugin->enabled && plugin->facade != nullptr &&
        !sedpEarlyListen(plugin->earlyHeartbeats, plugin->facade->interpreter, worker)) {
        SEDP_LOG(ORX_LOG_BIT_WARNING, LOCAL_ENABLED, ORX_LOG_ANY_FAILURE_s, "listen for early heartbeats");
    }
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeLocalParticipantDeleted(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct MIGRtpsGuid *, void *, struct VRAKWorker *worker) noexcept
{
    static const uint32_t ORDER[8] = {
        DISC_SEDP_PUBLICATION_READER_OID,        DISC_SEDP_SUBSCRIPTION_READER_OID,
        DISC_SEDP_SECURE_PUBLICATION_READER_OID, DISC_SEDP_SECURE_SUBSCRIPTION_READER_OID,
        DISC_SEDP_PUBLICATION_WRITER_OID,        DISC_SEDP_SUBSCRIPTION_WRITER_OID,
        DISC_SEDP_SECURE_PUBLICATION_WRITER_OID, DISC_SEDP_SECURE_SUBSCRIPTION_WRITER_OID};
    DISCSimpleEndpointDiscoveryPlugin *plugin = sedpOf(listener);
    /* No detector's take may run once its detector goes. */
    sdpTakesClose(&plugin->takes, LOCAL_DELETED);
    sedpEarlyStopListening(plugin->earlyHeartbeats, worker);
    if (plugin->enabled) {
        for (uint32_t oid : ORDER) {
            const MIGRtpsGuid guid = {0, 0, 0, oid};
            if (!PRESParticipant_removeRemoteEndpointsFromService(plugin->participant, &guid, 0, 0, worker)) {
                SEDP_LOG(ORX_LOG_BIT_ERROR, LOCAL_DELETED, ORX_LOG_ANY_FAILURE_s, "remove remote endpoint");
            }
        }
    }
    sedpFinalizeEntities(plugin, worker);
    plugin->enabled = 0;
}

int32_t DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterRemoteParticipantEnabled(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct DISCBuiltinTopicParticipantData *remote, const struct DISCParticipantBootstrapInfo *bootstrap, void *,
    struct VRAKWorker *worker) noexcept
{
    DISCSimpleEndpointDiscoveryPlugin *plugin = sedpOf(listener);
    if (plugin->property.requireBootstrapInfo && !sedpBootstrapIsServed(bootstrap)) return 0;
    if (sedpBootstrapIsProxy(bootstrap)) return 1;
    const PRESParticipantParameter *p = remote->parameter;
    if (p == nullptr) return 0;
    if (p->metatrafficMulticastLocators.count > 1) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_WARNING, REMOTE_ENABLED, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                       "Using more than one multicast receive address.");
        return 0;
    }
    const MIGRtpsGuid participantGuid = {remote->key.hostId, remote->key.appId, remote->key.instanceId,
                                         DISC_BUILTIN_PARTICIPANT_OBJECT_ID};
    const bool secure = sedpHasIdentityToken(p);
    for (const RemoteRow &row : REMOTE_ROWS) {
        if (row.secure && !secure) break;
        if ((p->builtinEndpointMask & row.bit) == 0) continue;
        if (!sedpAssertRemote(plugin, row, participantGuid, p, worker)) {
            SEDP_LOG(ORX_LOG_BIT_ERROR, REMOTE_ENABLED, ORX_LOG_ANY_FAILURE_s, "assert remote endpoint");
            return 0;
        }
    }
    sedpAnswerEarlyHeartbeats(plugin, participantGuid);
    return 1;
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeRemoteParticipantUnregistered(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct MIGRtpsGuid *guid, int32_t, int32_t noPdpAsserts, const struct DISCParticipantBootstrapInfo *bootstrap,
    void *, struct VRAKWorker *worker) noexcept
{
    DISCSimpleEndpointDiscoveryPlugin *plugin = sedpOf(listener);
    if (plugin->property.requireBootstrapInfo ? !sedpBootstrapIsServed(bootstrap) : !noPdpAsserts) return;
    if (sedpBootstrapIsProxy(bootstrap)) return;
    sedpRemoveRemotes(plugin, guid, worker);
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onBeforeRemoteParticipantDeleted(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct MIGRtpsGuid *guid, int32_t, const struct DISCParticipantBootstrapInfo *bootstrap, void *,
    struct VRAKWorker *worker) noexcept
{
    DISCSimpleEndpointDiscoveryPlugin *plugin = sedpOf(listener);
    if (plugin->property.requireBootstrapInfo && !sedpBootstrapIsServed(bootstrap)) return;
    if (sedpBootstrapIsProxy(bootstrap)) return;
    sedpRemoveRemotes(plugin, guid, worker);
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterEnabled(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct DISCBuiltinTopicPublicationData *data, int32_t discoveryProtected, void *,
    struct VRAKWorker *worker) noexcept
{
    sedpAnnounce(sedpOf(listener), true, const_cast<DISCBuiltinTopicPublicationData *>(data), discoveryProtected,
                 worker);
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterChanged(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct DISCBuiltinTopicPublicationData *data, int32_t discoveryProtected, void *,
    struct VRAKWorker *worker) noexcept
{
    sedpAnnounce(sedpOf(listener), true, const_cast<DISCBuiltinTopicPublicationData *>(data), discoveryProtected,
                 worker);
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalWriterDeleted(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct MIGRtpsGuid *guid, int32_t discoveryProtected, void *, struct VRAKWorker *worker) noexcept
{
    sedpDispose(sedpOf(listener), true, guid, discoveryProtected, worker);
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderEnabled(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct DISCBuiltinTopicSubscriptionData *data, int32_t discoveryProtected, void *,
    struct VRAKWorker *worker) noexcept
{
    sedpAnnounce(sedpOf(listener), false, const_cast<DISCBuiltinTopicSubscriptionData *>(data), discoveryProtected,
                 worker);
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderChanged(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct DISCBuiltinTopicSubscriptionData *data, int32_t discoveryProtected, void *,
    struct VRAKWorker *worker) noexcept
{
    sedpAnnounce(sedpOf(listener), false, const_cast<DISCBuiltinTopicSubscriptionData *>(data), discoveryProtected,
                 worker);
}

void DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterLocalReaderDeleted(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *,
    const struct MIGRtpsGuid *guid, int32_t discoveryProtected, void *, struct VRAKWorker *worker) noexcept
{
    sedpDispose(sedpOf(listener), false, guid, discoveryProtected, worker);
}
