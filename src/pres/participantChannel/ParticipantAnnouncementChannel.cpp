/* The participant announcement channel; see ParticipantAnnouncementChannel.h.
 * The destination operations are in AnnouncementDestinations.cpp. */
#include "pres/participantChannel/ParticipantAnnouncementChannel.h"

#include <stdlib.h>
#include <string.h>

#include "commend/anonw/AnonWriterService.h"
#include "log/common/LogTemplates.h"
#include "netio/destinationList/DestinationList.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participantChannel/ParticipantChannel_impl.h"
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceCore.h"

namespace {

using namespace zeph::pres::detail;
using zeph::pres::detail::SecurityStepCategory;

// Passed to PRESParticipantChannel_createEndpoint together with the reader's listener; the writers
// pass 0 and no listener.
const int32_t PAC_READER_MASK = 0x80;
const int32_t PAC_SECURE_READER_MASK = 0x8A;

// The initialisers take their owner as void * because they are called through the common
// property's function pointers; PRESParticipantAnnouncementChannel_new supplies the channel as
// that owner.
PRESParticipantAnnouncementChannel *pacOf(void *owner) noexcept
{
    return static_cast<PRESParticipantAnnouncementChannel *>(owner);
}

/* Best effort, 100 ms blocking, manual by topic with an infinite lease. */
PRESBuiltinEndpointSettings pacNonSecureSettings(uint16_t protocolWord) noexcept
{
    PRESBuiltinEndpointSettings s;
    // Runs first, so that fields not set below hold the defaults rather than stack contents.
    PRESBuiltinEndpointSettings_initialize(&s);
    s.durabilityKind = PRES_BUILTIN_DURABILITY_TRANSIENT_LOCAL;
    s.reliabilityKind = PRES_BUILTIN_RELIABILITY_BEST_EFFORT;
    ORXNtpTime_packFromMillisec(&s.maxBlockingTime, 100);
    s.livelinessKind = PRES_BUILTIN_LIVELINESS_MANUAL_BY_TOPIC;
    ORXNtpTime_setInfinite(&s.leaseDuration);
    // The one setting that differs between the users: the local reader, the local writer and the
    // description of a remote writer each pass their own word.
    s.protocolWord = protocolWord;
    return s;
}

/* The reliable durable settings. */
PRESBuiltinEndpointSettings pacSecureSettings() noexcept
{
    PRESBuiltinEndpointSettings s;
    PRESBuiltinEndpointSettings_initializeReliableDurable(&s);
    return s;
}

// Either of the two writer flags forces the padding to 0; otherwise the caller's value stands.
// With neither flag the secure writer's PRES_PS_CDR_PADDING_AUTO is kept, and with one or both it
// becomes 0.
int32_t pacWriterPadding(const PRESParticipantAnnouncementChannelProperty *p, int32_t otherwise) noexcept
{
    const int32_t forcing =
        PRES_PARTICIPANT_ANNOUNCEMENT_FLAG_WRITER_SIGNATURES | PRES_PARTICIPANT_ANNOUNCEMENT_FLAG_WRITER_SWITCH;
    return (p->announcementFlags & forcing) != 0 ? 0 : otherwise;
}

// The constant false lets an initialiser log and fail in one return statement; it converts to the
// 0 of the int32_t result. The format must take the object id as its single value.
bool pacCreateFailed(const char *method, const char *format, uint32_t oid, VRAKWorker *worker) noexcept
{
    PCH_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, format, oid);
    return false;
}

// Creates the property through which the writer learns its periods and destinations. It belongs to
// the channel property afterwards and is freed by
// PRESParticipantAnnouncementChannel_finalizeEntities.
bool pacAllocateAnonProperty(PRESParticipantAnnouncementChannel *c, VRAKWorker *worker) noexcept
{
    PRESParticipantAnnouncementChannelProperty *p = c->property;
    auto *anon = static_cast<PRESPsAnonWriterProperty *>(malloc(sizeof(PRESPsAnonWriterProperty)));
    if (anon == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT_CHANNEL, worker,
                          "PRESParticipantAnnouncementChannel_initializeNonSecureWriter",
                          ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(PRESPsAnonWriterProperty));
        return false;
    }
    // The memory comes from malloc, so it is initialised before the individual fields are filled
    // in.
    PRESPsAnonWriterProperty_initialize(anon);
    // The writer's announcements are meant for the remote counterpart of this channel's own
    // reader, which carries the same object id.
    anon->remoteReaderObjectId = p->common.nonSecureReaderOid;
    anon->announcementPeriod = p->announcementPeriod;
    anon->domainBroadcastPeriod = p->domainBroadcastPeriod;
    anon->transportPriority = p->transportPriority;
    // Stored last, so a property that can be seen through the channel is complete.
    p->anonWriterProperty = anon;
    return true;
}

// Logs at the level given, because the same helper reports mode mismatches as warnings and real
// assertion failures as errors. The format must take four values: the three prefix words and the
// object id.
bool pacLogAssertFailed(const char *method, const char *format, const MIGRtpsGuid &guid, int32_t level,
                        VRAKWorker *worker) noexcept
{
    PCH_LOG(level, worker, method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, format, guid.hostId, guid.appId, guid.instanceId,
            guid.objectId);
    return false;
}

/* Whether the remote participant speaks this channel's mode; a mismatch
 * of the two announcement modes is warned. */
bool pacSameMode(PRESParticipantAnnouncementChannel *c, const MIGRtpsGuidPrefix *prefix,
                 const PRESParticipantChannelRemoteData *data, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_assertRemoteNonSecureWriter";
    // The channel's own writer id selects the mode, and the remote must announce the matching bit:
    // one mode looks in the standard endpoint mask, the other in the vendor mask. A remote that
    // sets both bits matches either mode.
    const uint32_t oid = c->property->common.nonSecureWriterOid;
    const MIGRtpsGuid guid = {prefix->hostId, prefix->appId, prefix->instanceId, oid};
    const bool announcer = (data->builtinEndpointMask & PRES_PARTICIPANT_ANNOUNCER_BIT) != 0;
    const bool bootstrap = (data->vendorBuiltinEndpointMask & PRES_PARTICIPANT_BOOTSTRAP_ANNOUNCER_VENDOR_BIT) != 0;
    if (oid == PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID) {
        if (announcer) return true;
        // Only a remote in the other mode earns a warning; one that announces neither bit is
        // turned down without a log line.
        if (bootstrap) {
            pacLogAssertFailed(METHOD,
                               "remote participant announcement writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).SPDP "
                               "enabled but discovered a remote participant with SPDP2 enabled.",
                               guid, ORX_LOG_BIT_WARNING, worker);
        }
        return false;
    }
    if (oid == PRES_PARTICIPANT_BOOTSTRAP_WRITER_OID) {
        if (bootstrap) return true;
        if (announcer) {
            pacLogAssertFailed(METHOD,
                               "remote participant announcement writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).SPDP2 "
                               "enabled but discovered a remote participant with SPDP enabled.",
                               guid, ORX_LOG_BIT_WARNING, worker);
        }
    }
    // Also reached when the channel's writer id belongs to neither mode; nothing matches then.
    return false;
}

} // namespace

/* ---- Endpoint initialisers ---- */

int32_t PRESParticipantAnnouncementChannel_initializeNonSecureReader(struct PRESParticipantChannelReader *reader,
                                                                     void *owner,
                                                                     struct PRESParticipantChannel *channel,
                                                                     const struct PRESPsReaderListener *listener,
                                                                     struct VRAKWorker *worker) noexcept
{
    PRESParticipantAnnouncementChannel *c = pacOf(owner);
    const PRESParticipantAnnouncementChannelProperty *p = c->property;
    const uint32_t oid = p->common.nonSecureReaderOid;
    // Copied before the endpoint is created, because createEndpoint is given the address of this
    // copy and not the caller's listener. With a null listener the reader keeps what it already
    // holds.
    if (listener != nullptr) reader->listener = *listener;
    // A private copy of the configured QoS: the changes below must not reach readerQos, which the
    // secure reader starts from as well.
    auto *qos = static_cast<PRESPsReaderProperty *>(malloc(sizeof(PRESPsReaderProperty)));
    if (qos == nullptr) return 0;
    *qos = p->common.readerQos;
    /* The stateless reader takes the anonymous protocol only. */
    const uint16_t word = channel->participant->statelessDiscoveryReader
                              ? PRES_BUILTIN_PROTOCOL_ANONYMOUS
                              : PRES_BUILTIN_PROTOCOL_RELIABLE | PRES_BUILTIN_PROTOCOL_ANONYMOUS;
    const PRESBuiltinEndpointSettings settings = pacNonSecureSettings(word);
    PRESBuiltinEndpointSettings_applyToReader(&settings, qos);
    // Ties the anonymous reader to the object id of the announcement writer, the mirror of what
    // the writer does with the reader's id.
    qos->readerProtocol.anonymousSetting = (int32_t)p->common.nonSecureWriterOid;
    qos->typeSupportQosPolicy.cdrPaddingKind = p->common.cdrPaddingKind;
    /* Announcements sent to the participant's metatraffic multicast group
     * reach this reader (unless the property names a group of its own). */
    const PRESMulticastLocatorQosPolicy &groups = channel->participant->property.builtinMulticastLocators;
    // A negative kind means that the property names no group. With kind -1 and two builtin groups
    // the reader takes locators[0] and the second is not used; with a kind of 0 or more, or no
    // builtin groups, the property's own value stays.
    if (qos->parameter.multicastLocator.kind < 0 && groups.count > 0) {
        qos->parameter.multicastLocator = groups.locators[0];
    }
    /* Announcements keep their signatures for the discovery-sample check. */
    if ((p->announcementFlags & PRES_PARTICIPANT_ANNOUNCEMENT_FLAG_READER_SIGNATURES) != 0) {
        qos->deserializeSampleSignature = 1;
    }
    // Set after the QoS copy, since that copy would overwrite it.
    qos->parameter.common.propertyQosPolicy = channel->endpointPropertyPolicy;
    // The second argument tells the non-secure endpoints (0) from the secure ones (1).
    reader->reader = static_cast<PRESPsReader *>(
        PRESParticipantChannel_createEndpoint(channel, 0, oid, qos, &reader->listener, PAC_READER_MASK, worker));
    // Released before the result is tested, so success and failure share one free.
    free(qos);
    if (reader->reader == nullptr) {
        return pacCreateFailed("PRESParticipantAnnouncementChannel_initializeNonSecureReader",
                               "Non secure participant announcement reader (OID: 0x%08X)", oid, worker);
    }
    // The mask bit follows the creation, so that the participant does not announce a reader that
    // failed to come up.
    PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(channel->participant, nullptr, oid, 1);
    return 1;
}

// Builds the writer first and the anonymous property second. Until the property exists,
// PRESParticipantAnnouncementChannel_updateAnonWriterProperty is a successful no-op.
int32_t PRESParticipantAnnouncementChannel_initializeNonSecureWriter(struct PRESParticipantChannelWriter *writer,
                                                                     void *owner,
                                                                     struct PRESParticipantChannel *channel,
                                                                     struct VRAKWorker *worker) noexcept
{
    PRESParticipantAnnouncementChannel *c = pacOf(owner);
    const PRESParticipantAnnouncementChannelProperty *p = c->property;
    const uint32_t oid = p->common.nonSecureWriterOid;
    auto *qos = static_cast<PRESPsWriterProperty *>(malloc(sizeof(PRESPsWriterProperty)));
    if (qos == nullptr) return 0;
    *qos = p->common.writerQos;
    // The writer adds the switch bit to the anonymous protocol and leaves out the reliable one,
    // whereas the reader takes reliable and anonymous unless it is stateless.
    const PRESBuiltinEndpointSettings settings =
        pacNonSecureSettings(PRES_BUILTIN_PROTOCOL_ANONYMOUS | PRES_BUILTIN_PROTOCOL_ANONYMOUS_SWITCH);
    PRESBuiltinEndpointSettings_applyToWriter(&settings, qos);
    /* The anonymous writer addresses the announcement readers. */
    qos->writerProtocol.lowWatermark = (int32_t)p->common.nonSecureReaderOid;
    qos->typeSupportQosPolicy.cdrPaddingKind = pacWriterPadding(p, p->common.cdrPaddingKind);
    // The same flag also makes pacWriterPadding give 0, so signatures and padding change together.
    if ((p->announcementFlags & PRES_PARTICIPANT_ANNOUNCEMENT_FLAG_WRITER_SIGNATURES) != 0) qos->writerFlags[2] = 1;
    qos->parameter.common.propertyQosPolicy = channel->endpointPropertyPolicy;
    writer->writer =
        static_cast<PRESPsWriter *>(PRESParticipantChannel_createEndpoint(channel, 0, oid, qos, nullptr, 0, worker));
    free(qos);
    if (writer->writer == nullptr) {
        return pacCreateFailed("PRESParticipantAnnouncementChannel_initializeNonSecureWriter",
                               "nonsecure participant announcement writer (OID: 0x%08X)", oid, worker);
    }
    // On failure the writer already exists and stays in writer->writer. During construction,
    // PRESParticipantAnnouncementChannel_new then finalizes the channel's entities.
    if (!pacAllocateAnonProperty(c, worker)) return 0;
    PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(channel->participant, nullptr, oid, 1);
    return 1;
}

// Differs from the non-secure writer in its reliable durable settings and its security attributes,
// and in having no anonymous property; no vendor mask bit is set here either.
int32_t PRESParticipantAnnouncementChannel_initializeSecureWriter(struct PRESParticipantChannelWriter *writer,
                                                                  void *owner, struct PRESParticipantChannel *channel,
                                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_initializeSecureWriter";
    const PRESParticipantAnnouncementChannelProperty *p = pacOf(owner)->property;
    const uint32_t oid = p->common.secureWriterOid;
    auto *qos = static_cast<PRESPsWriterProperty *>(malloc(sizeof(PRESPsWriterProperty)));
    if (qos == nullptr) return 0;
    *qos = p->common.writerQos;
    const PRESBuiltinEndpointSettings settings = pacSecureSettings();
    PRESBuiltinEndpointSettings_applyToWriter(&settings, qos);
    // Falls back to automatic padding, not to the configured cdrPaddingKind that the non-secure
    // writer uses.
    qos->typeSupportQosPolicy.cdrPaddingKind = pacWriterPadding(p, PRES_PS_CDR_PADDING_AUTO);
    qos->parameter.common.propertyQosPolicy = channel->endpointPropertyPolicy;
    // Placed between the QoS settings and the creation: it is handed the common part of this QoS,
    // and the attributes it stores in the writer are used later when remote secure writers are
    // asserted.
    if (!PRESParticipantChannel_getSecureEndpointAttributes(
            channel, &writer->securityAttributes, &qos->parameter.common, oid, 0, METHOD,
            "Topic \"%s\" is incompatible with key protection. Secure participant announcement writer's (OID: "
            "0x%08X) is_key_protected has been set to false.",
            worker)) {
        // The QoS copy has no other owner, so this early exit has to free it.
        free(qos);
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                "secure participant announcement writer (Topic: %s, OID: 0x%08X) security attributes",
                channel->secureTopicName, oid);
        return 0;
    }
    writer->writer =
        static_cast<PRESPsWriter *>(PRESParticipantChannel_createEndpoint(channel, 1, oid, qos, nullptr, 0, worker));
    free(qos);
    if (writer->writer == nullptr)
        return pacCreateFailed(METHOD, "secure participant announcement writer (OID: 0x%08X)", oid, worker);
    return 1;
}

// Follows the secure writer step by step, with the listener handling of the non-secure reader
// added.
int32_t PRESParticipantAnnouncementChannel_initializeSecureReader(struct PRESParticipantChannelReader *reader,
                                                                  void *owner, struct PRESParticipantChannel *channel,
                                                                  const struct PRESPsReaderListener *listener,
                                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_initializeSecureReader";
    const PRESParticipantAnnouncementChannelProperty *p = pacOf(owner)->property;
    const uint32_t oid = p->common.secureReaderOid;
    // As for the non-secure reader, the copy inside the reader is the one the endpoint is created
    // with, so it must be filled first.
    if (listener != nullptr) reader->listener = *listener;
    auto *qos = static_cast<PRESPsReaderProperty *>(malloc(sizeof(PRESPsReaderProperty)));
    if (qos == nullptr) return 0;
    *qos = p->common.readerQos;
    const PRESBuiltinEndpointSettings settings = pacSecureSettings();
    PRESBuiltinEndpointSettings_applyToReader(&settings, qos);
    // Set directly, not through pacWriterPadding: the announcement flags that force the padding to
    // 0 concern writers only.
    qos->typeSupportQosPolicy.cdrPaddingKind = PRES_PS_CDR_PADDING_AUTO;
    qos->parameter.common.propertyQosPolicy = channel->endpointPropertyPolicy;
    // Fills the reader's security attributes, which
    // PRESParticipantAnnouncementChannel_assertRemoteSecureEndpoints reads when it asserts remote
    // readers.
    if (!PRESParticipantChannel_getSecureEndpointAttributes(
            channel, &reader->securityAttributes, &qos->parameter.common, oid, 0, METHOD,
            "Topic \"%s\" is incompatible with key protection. Secure participant announcement reader's (OID: "
            "0x%08X) is_key_protected has been set to false.",
            worker)) {
        free(qos);
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                "Secure participant announcement reader (Topic: %s, OID: 0x%08X) security attributes",
                channel->secureTopicName, oid);
        return 0;
    }
    // Created as a secure endpoint (second argument 1) with a listener mask of its own.
    reader->reader = static_cast<PRESPsReader *>(
        PRESParticipantChannel_createEndpoint(channel, 1, oid, qos, &reader->listener, PAC_SECURE_READER_MASK, worker));
    free(qos);
    if (reader->reader == nullptr)
        return pacCreateFailed(METHOD, "Secure participant announcement reader (OID: 0x%08X)", oid, worker);
    return 1;
}

/* ---- Lifecycle ---- */

struct PRESParticipantAnnouncementChannel *PRESParticipantAnnouncementChannel_new(
    struct PRESParticipant *participant, struct ORXNetioDestinationList *destinationList,
    const struct ORXNetioLocator *initialPeers, int32_t initialPeerCount, struct VRAKExclusiveArea *readerGroupArea,
    struct VRAKExclusiveArea *writerGroupArea, struct PRESParticipantAnnouncementChannelProperty *property,
    const struct PRESPropertyQosPolicy *endpointPropertyPolicy, const char *topicName, const char *secureTopicName,
    const char *typeName, const struct PRESPsReaderListener *readerListener, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_new";
    // Zeroed memory matters here: the channel starts out not enabled, without multicast
    // destinations and with a failure count of 0.
    auto *c = static_cast<PRESParticipantAnnouncementChannel *>(calloc(1, sizeof(PRESParticipantAnnouncementChannel)));
    if (c == nullptr) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                "PRESParticipantAnnouncementChannel (%lu bytes)",
                (unsigned long)sizeof(PRESParticipantAnnouncementChannel));
        return nullptr;
    }
    // Must be set before PRESParticipantChannel_initialize, whose initialisers reach the property
    // through the owner. The property is borrowed and written to, not copied, so it has to outlive
    // the channel.
    c->property = property;
    c->area = writerGroupArea;
    c->destinationList = destinationList;
    // Nulled before anything can fail: finalizeEntities frees this pointer, and if initialisation
    // stops before the non-secure writer it must not find an old value there.
    property->anonWriterProperty = nullptr;
    // These pointers let the common channel code build endpoints of this channel's kind; they have
    // to be in place before the call below.
    property->common.initializeNonSecureReader = PRESParticipantAnnouncementChannel_initializeNonSecureReader;
    property->common.initializeSecureReader = PRESParticipantAnnouncementChannel_initializeSecureReader;
    property->common.initializeNonSecureWriter = PRESParticipantAnnouncementChannel_initializeNonSecureWriter;
    property->common.initializeSecureWriter = PRESParticipantAnnouncementChannel_initializeSecureWriter;
    // The channel is passed near the end as the owner that the four initialisers get back.
    if (!PRESParticipantChannel_initialize(&c->channel, participant, readerGroupArea, writerGroupArea,
                                           &property->common, endpointPropertyPolicy, topicName, secureTopicName,
                                           typeName, readerListener, c, worker)) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "participant channel");
        // Initialisation may have stopped after some endpoints were made, so the normal teardown
        // runs before the memory is freed. If teardown fails as well, that is only logged and the
        // caller still gets null.
        if (!PRESParticipantAnnouncementChannel_finalizeEntities(c, worker)) {
            PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                    "Participant announcement channel");
        }
        free(c);
        return nullptr;
    }
    // Peers are asserted one at a time so that one failing peer is logged and skipped while the
    // rest are still added; the channel is returned either way. No writer update happens here,
    // because enabling hands over the whole list.
    for (int32_t i = 0; destinationList != nullptr && i < initialPeerCount; ++i) {
        int32_t changed = 0;
        if (!ORXNetioDestinationList_assertI(destinationList, &changed, nullptr, &initialPeers[i], 1, 0, 0,
                                             ORX_NETIO_DESTINATION_LIST_FLAG_INITIAL_PEER, 0, worker)) {
            PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "discovery peer");
        }
    }
    return c;
}

// Brings the endpoints up, gives the writer its destinations and starts the reader's purge event,
// in that order. announcementEnabled is set only at the end, so a call after a failure runs all
// the steps again.
int32_t PRESParticipantAnnouncementChannel_enable(struct PRESParticipantAnnouncementChannel *channel,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_enable";
    // A repeated call on an enabled channel is a successful no-op.
    if (channel->announcementEnabled) return 1;
    if (!PRESParticipantChannel_enable(&channel->channel, worker)) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s",
                "participant announcement channel");
        return 0;
    }
    // Fixed before the channel adds remote destinations according to it; until now it was 0 from
    // the calloc, which means unicast only. One builtin multicast group is enough to set it.
    channel->useMulticastDestinations = channel->channel.participant->property.builtinMulticastLocators.count > 0;
    /* The writer has just got its protocol writer: it takes the whole list
     * once, inside the area as every other update does. */
    if (channel->property->anonWriterProperty != nullptr) channel->property->anonWriterProperty->wholeList = 1;
    // A channel without an area counts as entered; if a real area cannot be entered, the update is
    // not tried and the call fails below.
    const bool entered = channel->area == nullptr || VRAKWorker_enterExclusiveArea(worker, nullptr, channel->area);
    const int32_t updated = entered ? PRESParticipantAnnouncementChannel_updateAnonWriterProperty(channel, worker) : 0;
    // Left before the result is examined, so the failure path does not keep the area.
    if (entered && channel->area != nullptr) (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, channel->area);
    // Cleared whether or not the update worked, so that the updates that follow do not ask for the
    // whole list again.
    if (channel->property->anonWriterProperty != nullptr) channel->property->anonWriterProperty->wholeList = 0;
    if (!updated) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                "anonymous participant announcement writer property");
        return 0;
    }
    PRESPsReader *reader = PRESParticipantChannel_getNonsecureReader(&channel->channel);
    // A channel without a non-secure reader has no instances to purge and skips the event.
    if (reader != nullptr && !PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(reader, worker)) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                "purge remote participant instance event");
        return 0;
    }
    channel->announcementEnabled = 1;
    return 1;
}

// Sends the first announcement and schedules the rest of the initial burst.
int32_t PRESParticipantAnnouncementChannel_startDiscovery(struct PRESParticipantAnnouncementChannel *channel,
                                                          void *sample, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipantAnnouncementChannel_startDiscovery";
    const PRESParticipantAnnouncementChannelProperty *p = channel->property;
    PRESParticipantChannelWriter *w = channel->channel.nonSecureWriter;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The write itself is the first of the initial announcements, so the resend is asked for one
    // fewer: with initialAnnouncementCount 5 there is one write and a request for 4 more. The null
    // test of the writer stands between the two calls because the resend dereferences it.
    if (!PRESParticipantChannel_write(&channel->channel, nullptr, 0, 1, sample, worker) || w == nullptr ||
        !PRESPsWriter_resend(w->writer, &reason, &p->minInitialAnnouncementPeriod, &p->maxInitialAnnouncementPeriod,
                             p->initialAnnouncementCount - 1, nullptr, nullptr, 1, worker)) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "participant announcement");
        return 0;
    }
    return 1;
}

// Repeats the current announcement count times, spaced by the same minimum and maximum periods as
// the initial burst, and passes the caller's locators on. It writes no new sample.
int32_t PRESParticipantAnnouncementChannel_resend(struct PRESParticipantAnnouncementChannel *channel,
                                                  PRESReturnCode_t *failReason,
                                                  const struct PRESPsWriterResendLocators *multicastLocators,
                                                  const struct PRESPsWriterResendLocators *unicastLocators,
                                                  int32_t count, struct VRAKWorker *worker) noexcept
{
    const PRESParticipantAnnouncementChannelProperty *p = channel->property;
    PRESParticipantChannelWriter *w = channel->channel.nonSecureWriter;
    // Without a writer the result is 0 and *failReason is left untouched.
    if (w == nullptr) return 0;
    return PRESPsWriter_resend(w->writer, failReason, &p->minInitialAnnouncementPeriod,
                               &p->maxInitialAnnouncementPeriod, count, multicastLocators, unicastLocators, 0, worker);
}

// Uses -1 for a channel without a non-secure writer, to keep that apart from a true count of 0.
int32_t PRESParticipantAnnouncementChannel_getParticipantAnnouncementResendCount(
    struct PRESParticipantAnnouncementChannel *channel, struct VRAKWorker *worker) noexcept
{
    PRESParticipantChannelWriter *w = channel->channel.nonSecureWriter;
    return w == nullptr ? -1 : PRESPsWriter_getParticipantAnnouncementResendCount(w->writer, worker);
}

// Asks the anonymous writer service for the number of destinations it holds for this channel's
// writer. That is the service's view, which follows the destination list only through successful
// updates.
int32_t PRESParticipantAnnouncementChannel_getDestinationCount(struct PRESParticipantAnnouncementChannel *channel,
                                                               struct VRAKWorker *worker) noexcept
{
    PRESParticipantChannelWriter *w = channel->channel.nonSecureWriter;
    // Each link on the way to the service is tested, and a missing one gives -1, which cannot be
    // mistaken for an empty set of destinations.
    if (w == nullptr || w->writer == nullptr || w->writer->service == nullptr) return -1;
    COMMENDWriterService *anon = w->writer->service->core.anonymousWriterService;
    if (anon == nullptr) return -1;
    // One service can hold several writers, so the object id names the one whose destinations are
    // counted.
    return COMMENDAnonWriterService_getDestinationCount(reinterpret_cast<COMMENDAnonWriterService *>(anon),
                                                        channel->property->common.nonSecureWriterOid, worker);
}

// Describes the remote's announcement writer from its participant data and asserts it with the
// local participant, so that the local reader can match it.
int32_t PRESParticipantAnnouncementChannel_assertRemoteNonSecureWriter(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) noexcept
{
    // A remote in another mode has no such writer to assert; this is a success, so the caller can
    // go on with that participant.
    if (!pacSameMode(channel, remoteGuidPrefix, participantData, worker)) return 1;
    const PRESParticipantChannel &c = channel->channel;
    PRESBuiltinEndpointSettings settings = pacNonSecureSettings(PRES_BUILTIN_PROTOCOL_KEEP);
    // The infinite lease of the common settings gives way to the lease the remote announced.
    settings.leaseDuration = participantData->leaseDuration;
    // A remote that sets the bootstrap bit gets the infinite lease back. An announced lease of 100
    // s therefore applies to a remote without the bit and is dropped for one that has it.
    if ((participantData->vendorBuiltinEndpointMask & PRES_PARTICIPANT_BOOTSTRAP_ANNOUNCER_VENDOR_BIT) != 0)
        ORXNtpTime_setInfinite(&settings.leaseDuration);
    PRESPsRemoteWriterParameter writer;
    // Clears the whole parameter first, so that fields not filled in below are zero and not stack
    // contents.
    memset(&writer, 0, sizeof(writer));
    /* One session, as every remote writer has (the service refuses none). */
    const VRAKSequenceNumber firstSession = {0, 0};
    writer.sessionCount = 1;
    // Points at a local variable, which must stay in scope until the assert call below has
    // returned.
    writer.sessionSns = &firstSession;
    ORXNtpTime_setInfinite(&writer.lifespan);
    // Copies nothing from the settings before the lease is final, so this call has to stay after
    // the two lease steps.
    fillRemoteEndpoint(&writer.endpoint, c.topicName, c.typeName, participantData, &settings, false);
    // Joins the remote's prefix to this channel's own writer id: pacSameMode has confirmed that
    // the remote uses the same mode, and both sides give that writer the same object id.
    const MIGRtpsGuid guid = {remoteGuidPrefix->hostId, remoteGuidPrefix->appId, remoteGuidPrefix->instanceId,
                              channel->property->common.nonSecureWriterOid};
    // Starts as an error and is not evaluated here; the return value alone decides the outcome.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESParticipant_assertRemoteEndpoint(c.participant, &reason, &guid, &writer, worker)) return 1;
    return pacLogAssertFailed("PRESParticipantAnnouncementChannel_assertRemoteNonSecureWriter",
                              "remote participant announcement writer (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)", guid,
                              ORX_LOG_BIT_ERROR, worker)
               ? 1
               : 0;
}

// Asserts the remote's secure reader and writer, each only if the remote announced it. A remote
// that announces neither is a success.
int32_t PRESParticipantAnnouncementChannel_assertRemoteSecureEndpoints(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) noexcept
{
    SecurityStepCategory security(worker);
    const PRESParticipantChannel &c = channel->channel;
    const PRESParticipantChannelProperty &p = channel->property->common;
    const PRESBuiltinEndpointSettings settings = pacSecureSettings();
    // Gathers the arguments common to both assertions. It uses the secure topic name, unlike the
    // non-secure assertion above, and borrows the remote's prefix and data for this call only.
    RemoteEndpoints remote = {c.participant, remoteGuidPrefix, c.secureTopicName, c.typeName, participantData};
    // The attributes come from the local secure endpoint of the same kind, the reader's for a
    // remote reader; null is passed when the channel has no such endpoint.
    if ((participantData->builtinEndpointMask & PRES_PARTICIPANT_SECURE_DETECTOR_BIT) != 0 &&
        !assertRemoteReader(remote, p.secureReaderOid, &settings,
                            c.secureReader != nullptr ? &c.secureReader->securityAttributes : nullptr,
                            "PRESParticipantAnnouncementChannel_assertRemoteSecureEndpoints",
                            "secure remote participant reader", worker)) {
        return 0;
    }
    // Reached only if the reader step passed or was not needed. If this step fails, a remote
    // reader asserted just before is not withdrawn here.
    if ((participantData->builtinEndpointMask & PRES_PARTICIPANT_SECURE_ANNOUNCER_BIT) != 0 &&
        !assertRemoteWriter(remote, p.secureWriterOid, &settings,
                            c.secureWriter != nullptr ? &c.secureWriter->securityAttributes : nullptr,
                            "PRESParticipantAnnouncementChannel_assertRemoteSecureEndpoints",
                            "secure remote participant writer", worker)) {
        return 0;
    }
    return 1;
}

// Tears down the endpoints and the anonymous property but not the channel structure, which the
// caller frees, as PRESParticipantAnnouncementChannel_new does on its failure path.
int32_t PRESParticipantAnnouncementChannel_finalizeEntities(struct PRESParticipantAnnouncementChannel *channel,
                                                            struct VRAKWorker *worker) noexcept
{
    if (channel == nullptr) return 1;
    // Cleared first, so that the channel no longer counts as enabled even if the teardown below
    // fails.
    channel->announcementEnabled = 0;
    int32_t ok = 1;
    if (!PRESParticipantChannel_finalize(&channel->channel, worker)) {
        PCH_LOG(ORX_LOG_BIT_ERROR, worker, "PRESParticipantAnnouncementChannel_finalizeEntities",
                ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "participant announcement channel entities");
        // The failure is remembered and the teardown goes on, so the anonymous property is
        // released in either case.
        ok = 0;
    }
    // Freed after the endpoints have been finalized, since the writer was configured through this
    // property.
    free(channel->property->anonWriterProperty);
    // A second call then frees a null pointer, which does nothing, and a late destination update
    // finds no property and skips the writer.
    channel->property->anonWriterProperty = nullptr;
    return ok;
}
