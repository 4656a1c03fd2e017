/* The simple participant discovery base plug-in: property, creation,
 * registration, finalisation and release, and the accessors. */
#include <stdlib.h>
#include <string.h>

#include "commend/activeFacade/ActiveFacade.h"
#include "commend/facade/ProtocolService.h"
#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/DataHolderParameters.h"
#include "disc/builtin/ParticipantTypePlugin.h"
#include "disc/pluggable/ParticipantDiscoveryServices.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin_impl.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantAccessors.h"
#include "pres/psService/records/PsEndpointProperty.h"

namespace {

const char *const kNewMethod = "DISCSimpleParticipantDiscoveryBasePlugin_new";

/* The participant type's topics. */
const char *const kTopicFull = "DISCParticipant";
const char *const kTopicFullSecure = "DISCParticipantSecure";
const char *const kTopicBootstrap = "DISCParticipantBootstrap";

void initializeChannelSettings(PRESParticipantChannelProperty *settings)
{
    memset(settings, 0, sizeof(*settings));
    PRESPsSrReaderProperty_initialize(&settings->readerQos);
    PRESPsSrWriterProperty_initialize(&settings->writerQos);
    settings->readerQos.parameter.multicastLocator.kind = -1;
    settings->cdrPaddingKind = PRES_PS_CDR_PADDING_AUTO;
    settings->nonSecureEnabled = 1;
}

void initializeChannelProperty(PRESParticipantAnnouncementChannelProperty *p)
{
    memset(p, 0, sizeof(*p));
    initializeChannelSettings(&p->common);
    p->useRemoteParticipantLocators = 1;
    p->announcementPeriod = ORXNtpTime{30, 0};
    /* Spacing of the initial announcements: 10000000 units of 2^-32 s
     * (about 2.3 ms) to 1 s. */
    p->minInitialAnnouncementPeriod = ORXNtpTime{0, 10000000u};
    p->maxInitialAnnouncementPeriod = ORXNtpTime{1, 0};
    ORXNtpTime_setInfinite(&p->domainBroadcastPeriod);
    p->initialAnnouncementCount = 1;
}

/* Serialized length of a participant security token, 0 when it is empty. */
int32_t tokenLength(const PRESParticipantSecurityToken *token)
{
    if (token == nullptr ||
        (token->classId == nullptr && token->properties.length == 0 && token->binaryProperties.length == 0)) {
        return 0;
    }
    /* The participant's token and the builtin data holder share one layout. */
    return (int32_t)DISCBuiltinDataHolder_getSerializedSize(reinterpret_cast<const DISCBuiltinDataHolder *>(token));
}

int32_t createParticipantProperties(DISCSimpleParticipantDiscoveryBasePlugin *base)
{
    const DISCSimpleParticipantDiscoveryBasePluginProperty &p = base->property;
    DISCBuiltinParticipantLimits limits;
    limits.userDataMaxLength = p.userDataMaxLength;
    limits.propertyListMaxLength = p.propertyListMaxLength;
    limits.propertyStringMaxLength = p.propertyStringMaxLength;
    limits.transportInfoListMaxLength = p.transportInfoListMaxLength;
    limits.identityTokenLength = tokenLength(PRESParticipant_getIdentityToken(base->participant));
    limits.permissionsTokenLength = tokenLength(PRESParticipant_getPermissionsToken(base->participant));
    limits.maxPartitions = p.maxPartitions;
    limits.partitionMaxLength = p.partitionMaxLength;
    limits.rtpsDiscoveryOptimization = p.enableRtpsDiscoveryOptimization;
    base->participantPropertiesCreated = 1; /* what was made is released even after a failure */
    if (!DISCBuiltin_createParticipantProperties(&base->participantProperties, &limits)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Participant properties.");
        return 0;
    }
    return 1;
}

int32_t registerParticipantType(DISCSimpleParticipantDiscoveryBasePlugin *base, VRAKWorker *worker)
{
    PRESTypePlugin **slot = base->property.fullParticipantData
                                ? DISCBuiltinTopicParticipantDataPlugin_assert(1)
                                : DISCBuiltinTopicParticipantBootstrapDataPlugin_assert(1);
    if (slot == nullptr || *slot == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s Plugin.",
                      DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME);
        return 0;
    }
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESParticipant_registerType(base->participant, &reason, *slot, DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME,
                                     nullptr, worker)) {
        base->typeRegistered = 1;
        return 1;
    }
    if (reason == PRES_RETURN_ALREADY_EXISTS) return 1; /* registered by another user, left to it */
    SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "%s type.",
                  DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME);
    return 0;
}

/* The channel property as the channel gets it: the caller's endpoint
 * settings, this variant's object ids and the manager's security choices. */
void prepareChannelProperty(DISCSimpleParticipantDiscoveryBasePlugin *base)
{
    DISCSimpleParticipantDiscoveryBasePluginProperty &p = base->property;
    PRESParticipantChannelProperty &c = p.announcementChannelProperty.common;
    c.writerQos = p.channelSettings.writerQos;
    c.readerQos = p.channelSettings.readerQos;
    c.cdrPaddingKind = p.channelSettings.cdrPaddingKind;
    c.initializeNonSecureReader = nullptr;
    c.initializeSecureReader = nullptr;
    c.initializeNonSecureWriter = nullptr;
    c.initializeSecureWriter = nullptr;
    c.nonSecureEnabled = 1;
    if (p.fullParticipantData) {
        c.secureEnabled = base->secureParticipantDiscovery;
        c.nonSecureWriterOid = PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID;
        c.nonSecureReaderOid = PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID;
        c.secureWriterOid = PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_WRITER_OID;
        c.secureReaderOid = PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_READER_OID;
    } else {
        c.secureEnabled = 0;
        c.nonSecureWriterOid = PRES_PARTICIPANT_BOOTSTRAP_WRITER_OID;
        c.nonSecureReaderOid = PRES_PARTICIPANT_BOOTSTRAP_READER_OID;
    }
    p.announcementChannelProperty.anonWriterProperty = nullptr; /* the channel's own */
    p.announcementChannelProperty.useRemoteParticipantLocators = p.acceptUnknownPeers;
    p.announcementChannelProperty.announcementFlags = (int32_t)base->participantDiscoverySampleSignatureMask;
}

int32_t initializeDestinationList(DISCSimpleParticipantDiscoveryBasePlugin *base)
{
    ORXNetioDestinationListListener listener = {base->participant,
                                                DISCSimpleParticipantDiscoveryBasePlugin_getLocatorRefCount};
    if (!ORXNetioDestinationList_init(&base->destinationList, base->facade->configurator,
                                      base->property.fullParticipantData ? nullptr : &listener)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "destination list");
        return 0;
    }
    base->destinationListInitialized = 1;
    return 1;
}

int32_t createChannel(DISCSimpleParticipantDiscoveryBasePlugin *base, const ORXNetioLocator *peers, int32_t peerCount,
                      const PRESPsReaderListener *readerListener, VRAKWorker *worker)
{
    const int32_t full = base->property.fullParticipantData;
    const char *topic = full ? kTopicFull : kTopicBootstrap;
    base->announcementChannel = PRESParticipantAnnouncementChannel_new(
        base->participant, &base->destinationList, peers, peerCount, base->readerGroupEa, base->writerGroupEa,
        &base->property.announcementChannelProperty, &base->participantProperties, topic,
        full && base->secureParticipantDiscovery ? kTopicFullSecure : nullptr,
        DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME, readerListener, worker);
    if (base->announcementChannel == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                      "Participant Announcement Channel for topic %s.", topic);
        return 0;
    }
    return 1;
}

/* The tracker of a finite period, given the initial peers by host name
 * that the channel listed before it existed. */
int32_t createDnsTrackerAtStart(DISCSimpleParticipantDiscoveryBasePlugin *base, VRAKWorker *worker)
{
    if (ORXNtpTime_isInfinite(&base->property.dnsTrackerPeriod)) return 1;
    base->dnsTracker = zeph::disc::detail::sdpNewDnsTracker(base, &base->property.dnsTrackerPeriod);
    if (base->dnsTracker == nullptr ||
        !zeph::disc::detail::sdpFeedTracker(base, base->dnsTracker, kNewMethod, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "DNS Tracker.");
        return 0;
    }
    return 1;
}

int32_t createEntities(DISCSimpleParticipantDiscoveryBasePlugin *base, const ORXNetioLocator *peers, int32_t peerCount,
                       const PRESPsReaderListener *readerListener, VRAKWorker *worker)
{
    if (!createParticipantProperties(base) || !registerParticipantType(base, worker)) return 0;
    prepareChannelProperty(base);
    return initializeDestinationList(base) && createChannel(base, peers, peerCount, readerListener, worker) &&
           createDnsTrackerAtStart(base, worker);
}

/* Undoes a failed creation: the channel's entities, the type this base
 * registered, then everything the release frees. */
void undoCreation(DISCSimpleParticipantDiscoveryBasePlugin *base, VRAKWorker *worker)
{
    if (!DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities(base, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "SPDP base plugin entities");
    }
    if (base->typeRegistered) {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        (void)PRESParticipant_unregisterType(base->participant, &reason, DISC_SIMPLE_PARTICIPANT_DISCOVERY_TYPE_NAME,
                                             worker);
        base->typeRegistered = 0;
    }
    base->refCount = 1;
    DISCSimpleParticipantDiscoveryBasePlugin_delete(base);
}

} // namespace

/* ---- Property ---------------------------------------------------------------------- */

void DISCSimpleParticipantDiscoveryBasePluginProperty_initialize(
    struct DISCSimpleParticipantDiscoveryBasePluginProperty *property) noexcept
{
    memset(property, 0, sizeof(*property));
    property->userDataMaxLength = 256;
    property->configChannelPeriod = ORXNtpTime{30, 0};
    property->announcedLeaseDuration = ORXNtpTime{180, 0};
    ORXNtpTime_setInfinite(&property->dnsTrackerPeriod);
    initializeChannelProperty(&property->announcementChannelProperty);
    property->propertyListMaxLength = 32;
    property->propertyStringMaxLength = 1024;
    property->transportInfoListMaxLength = 12;
    initializeChannelSettings(&property->channelSettings);
    property->acceptUnknownPeers = 1;
    property->minResendDelay = ORXNtpTime{0, 10000000u};
    property->maxResendDelay = ORXNtpTime{1, 0};
    property->newDestinationAnnouncements = 1;
    property->newParticipantAnnouncements = 2;
    property->remoteLeaseDurationMin = ORXNtpTime{1, 0};
    property->remoteLeaseDurationMax = ORXNtpTime{300, 0};
    property->remoteLocatorListMaxLength = 16;
}

/* ---- Creation and release ----------------------------------------------------------- */

struct DISCSimpleParticipantDiscoveryBasePlugin *DISCSimpleParticipantDiscoveryBasePlugin_new(
    struct PRESParticipant *participant, struct DISCPluginManager *manager, const struct ORXNetioLocator *peers,
    int32_t peerCount, struct VRAKExclusiveArea *readerGroupEa, struct VRAKExclusiveArea *writerGroupEa,
    const struct DISCSimpleParticipantDiscoveryBasePluginProperty *property,
    const struct PRESPsReaderListener *announcementReaderListener, struct VRAKWorker *worker) noexcept
{
    DISCSimpleParticipantDiscoveryBasePlugin *base = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&base, struct DISCSimpleParticipantDiscoveryBasePlugin)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                      "DISCSimpleParticipantDiscoveryBasePlugin (%lu bytes).",
                      (unsigned long)sizeof(DISCSimpleParticipantDiscoveryBasePlugin));
        return nullptr;
    }
    memset(base, 0, sizeof(*base));
    base->guid.hostId = property->participantGuidPrefix.hostId;
    base->guid.appId = property->participantGuidPrefix.appId;
    base->guid.instanceId = property->participantGuidPrefix.instanceId;
    base->guid.objectId = DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID;
    base->participant = participant;
    base->facade = participant->facade;
    base->property = *property;
    base->writerGroupEa = writerGroupEa;
    base->readerGroupEa = readerGroupEa;
    base->acceptUnknownPeers = property->acceptUnknownPeers;
    base->secureParticipantDiscovery = DISCPluginManager_isSecureParticipantDiscoveryEnabled(manager);
    base->participantDiscoverySampleSignatureMask =
        DISCPluginManager_getParticipantDiscoverySampleSignatureMask(manager);
    if (!createEntities(base, peers, peerCount, announcementReaderListener, worker)) {
        undoCreation(base, worker);
        return nullptr;
    }
    base->refCount = 1;
    return base;
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_registerPlugin(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct DISCPluginManager *manager,
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePlugin_registerPlugin";
    base->pdpListener = *listener;
    unsigned char storage[DISC_PLUGIN_LISTENER_STORAGE_SIZE];
    memset(storage, 0, sizeof(storage));
    base->pdpHandle =
        DISCPluginManager_registerParticipantDiscoveryPlugin(manager, &base->pdpListener, storage, worker);
    if (base->pdpHandle == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "ParticipantDiscoveryPlugin");
        return 0;
    }
    unsigned char value[DISC_COOKIE_VALUE_SIZE];
    DISCSimpleParticipantDiscoveryBasePlugin_makeCookieValue(value, &base->guid,
                                                             DISC_SIMPLE_PARTICIPANT_DISCOVERY_BASE_COOKIE_INDEX);
    int32_t reason = 1;
    if (!DISCPluginManager_assertCookie(manager, &reason, &base->cookie,
                                        DISCPluginManager_getCursor(manager, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE),
                                        &base->pdpHandle->base, value, worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_SDP_ASSERT_COOKIE_ERROR);
        return 0;
    }
    base->cookieAsserted = 1;
    return 1;
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities(struct DISCSimpleParticipantDiscoveryBasePlugin *base,
                                                                  struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities";
    int32_t ok = 1;
    if (base->pdpHandle != nullptr && base->cookieAsserted) {
        int32_t reason = 0;
        DISCSampleOrigin origin;
        memset(&origin, 0, sizeof(origin));
        if (!DISCParticipantDiscoveryPlugin_removeRemoteParticipantsByCookie(base->pdpHandle, &reason, &base->cookie,
                                                                             &origin, worker)) {
            SDP_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_SDP_REMOVE_REMOTE_PARTICIPANT_ERROR);
            ok = 0;
        }
        DISCPluginManager *manager = base->pdpHandle->base._manager;
        reason = 1;
        if (!DISCPluginManager_removeCookie(manager, &reason,
                                            DISCPluginManager_getCursor(manager, DISC_PLUGIN_MANAGER_CURSOR_PDP_COOKIE),
                                            &base->pdpHandle->base, &base->cookie, worker)) {
            SDP_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_SDP_REMOVE_COOKIE_ERROR);
            ok = 0;
        } else {
            base->cookieAsserted = 0;
        }
    }
    if (base->announcementChannel != nullptr &&
        !PRESParticipantAnnouncementChannel_finalizeEntities(base->announcementChannel, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "participant announcement channel");
        ok = 0;
    }
    return ok;
}

void DISCSimpleParticipantDiscoveryBasePlugin_delete(struct DISCSimpleParticipantDiscoveryBasePlugin *base) noexcept
{
    if (base == nullptr) return;
    base->refCount -= 1;
    if (base->refCount > 0) return;
    if (base->dnsTracker != nullptr) {
        ORXNetioDnsTracker_delete(base->dnsTracker);
        base->dnsTracker = nullptr;
    }
    if (base->destinationListInitialized) ORXNetioDestinationList_finalize(&base->destinationList);
    if (base->participantPropertiesCreated) DISCBuiltin_deleteProperties(&base->participantProperties);
    /* The channel record is the channel's allocation (its entities are
     * finalised by then). */
    free(base->announcementChannel);
    ORXOsapiHeap_freeStructure(base);
}

/* ---- Accessors ------------------------------------------------------------------------ */

struct DISCSimpleParticipantDiscoveryBasePluginProperty *
DISCSimpleParticipantDiscoveryBasePlugin_getProperty(struct DISCSimpleParticipantDiscoveryBasePlugin *base) noexcept
{
    return &base->property;
}

struct PRESPsReader *DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementReader(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base) noexcept
{
    if (base->announcementChannel == nullptr) return nullptr;
    return PRESParticipantChannel_getNonsecureReader(&base->announcementChannel->channel);
}

struct ORXNetioDestinationList *
DISCSimpleParticipantDiscoveryBasePlugin_getParticipantAnnouncementWriterDestinationList(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base) noexcept
{
    return &base->destinationList;
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_setAnnouncementReaderListener(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, PRESReturnCode_t *failReason, uint32_t readerOid,
    const struct PRESPsReaderListener *listener, struct VRAKWorker *worker) noexcept
{
    return PRESParticipantChannel_setReaderListener(&base->announcementChannel->channel, failReason, readerOid,
                                                    listener, DISC_SIMPLE_PARTICIPANT_DISCOVERY_READER_LISTENER_MASK,
                                                    worker);
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_getAnnouncementReaderListener(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct PRESPsReaderListener *listener,
    uint32_t readerOid) noexcept
{
    if (base->announcementChannel == nullptr) return 1;
    return PRESParticipantChannel_getReaderListener(&base->announcementChannel->channel, listener, readerOid);
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_getRemainingParticipantWriterResendCount(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct VRAKWorker *worker) noexcept
{
    return PRESParticipantAnnouncementChannel_getParticipantAnnouncementResendCount(base->announcementChannel, worker);
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_getAnnouncementChannelDestinationCount(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct VRAKWorker *worker) noexcept
{
    return PRESParticipantAnnouncementChannel_getDestinationCount(base->announcementChannel, worker);
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_assertDomainBroadcastDestination(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct ORXNetioLocator *destination,
    struct VRAKWorker *worker) noexcept
{
    return PRESParticipantAnnouncementChannel_assertDomainBroadcastDestination(base->announcementChannel, destination,
                                                                               worker);
}

/* ---- Cookies --------------------------------------------------------------------------- */

void DISCSimpleParticipantDiscoveryBasePlugin_makeCookieValue(unsigned char value[DISC_COOKIE_VALUE_SIZE],
                                                              const struct MIGRtpsGuid *guid, uint32_t index) noexcept
{
    memset(value, 0, DISC_COOKIE_VALUE_SIZE);
    memcpy(value, guid, sizeof(*guid));
    memcpy(value + sizeof(*guid), &index, sizeof(index));
}

int DISCSimpleDiscoveryPluginPDFListener_compare(const void * /*listener*/, const void * /*storage*/, const void *left,
                                                 const void *right) noexcept
{
    return memcmp(left, right, DISC_COOKIE_VALUE_SIZE);
}
