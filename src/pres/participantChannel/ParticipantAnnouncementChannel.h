/* The participant announcement channel: carries the local participant's
 * announcements (builtin participant data) to the other participants and
 * delivers theirs to the discovery plug-in that created it.
 *
 * Its non-secure writer is an anonymous best-effort writer sending to a
 * destination list (initial peers, the metatraffic locators of discovered
 * participants, a domain broadcast destination), re-announcing at the
 * announcement period; its secure writer and reader are reliable
 * endpoints on the secure topic, matched explicitly with each
 * authenticated remote participant.
 *
 * Modes (the discovery plug-in's choice): "DISCParticipant" with writer
 * 0x000100C2 and reader 0x000100C7 (secure "DISCParticipantSecure",
 * 0xFF0101C2 / 0xFF0101C7), or the bootstrap mode "DISCParticipantBootstrap"
 * with 0x00010082 / 0x00010087 and no secure endpoints.
 *
 * Lifecycle: new (entities created, initial peers in the destination
 * list) -> enable (common channel enabled, the anonymous writer handed the
 * whole destination list, the reader's no-writers purge posted) ->
 * startDiscovery (first announcement, then initialAnnouncementCount - 1
 * resends at random intervals) -> dispose (PRESParticipantChannel_dispose
 * on &channel->channel) -> finalizeEntities -> free by the creator.
 *
 * Destinations (all but updateAnonWriterProperty enter `area`, the writer
 * group's area, then the list's own area inside each list operation):
 * every change of the enabled set ends with an update of the anonymous
 * writer, which applies the list's change list and empties it. */
#ifndef pres_participantChannel_ParticipantAnnouncementChannel_h
#define pres_participantChannel_ParticipantAnnouncementChannel_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/participantChannel/ParticipantChannel.h"
#include "pres/psService/access/PsAnonWriterProperty.h"
#include "pres/psService/localEndpoint/PsWriterResend.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioDestinationList;
struct ORXNetioLocator;

#define PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID 0x000100C2u
#define PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID 0x000100C7u
#define PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_WRITER_OID 0xFF0101C2u
#define PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_READER_OID 0xFF0101C7u
#define PRES_PARTICIPANT_BOOTSTRAP_WRITER_OID 0x00010082u
#define PRES_PARTICIPANT_BOOTSTRAP_READER_OID 0x00010087u

/* Builtin endpoint mask bits of a remote participant's data. */
#define PRES_PARTICIPANT_ANNOUNCER_BIT 0x1u
#define PRES_PARTICIPANT_SECURE_ANNOUNCER_BIT (1u << 26)
#define PRES_PARTICIPANT_SECURE_DETECTOR_BIT (1u << 27)
/* Vendor builtin endpoint mask bit of the bootstrap announcer. */
#define PRES_PARTICIPANT_BOOTSTRAP_ANNOUNCER_VENDOR_BIT 0x20000u

/* Bits of announcementFlags. */
#define PRES_PARTICIPANT_ANNOUNCEMENT_FLAG_READER_SIGNATURES 0x1
#define PRES_PARTICIPANT_ANNOUNCEMENT_FLAG_WRITER_SIGNATURES 0x2
#define PRES_PARTICIPANT_ANNOUNCEMENT_FLAG_WRITER_SWITCH 0x4

struct PRESParticipantAnnouncementChannelProperty {
    struct PRESParticipantChannelProperty common;        /* first */
    struct PRESPsAnonWriterProperty *anonWriterProperty; /* made by the non-secure writer's initialiser */
    int32_t useRemoteParticipantLocators;
    struct ORXNtpTime announcementPeriod;
    struct ORXNtpTime minInitialAnnouncementPeriod;
    struct ORXNtpTime maxInitialAnnouncementPeriod;
    struct ORXNtpTime domainBroadcastPeriod;
    int32_t initialAnnouncementCount;
    int32_t announcementFlags;
    int32_t transportPriority;
};

struct PRESParticipantAnnouncementChannel {
    struct PRESParticipantChannel channel; /* first; owner = this record */
    struct PRESParticipantAnnouncementChannelProperty *property;
    struct ORXNetioDestinationList *destinationList; /* not owned */
    struct VRAKExclusiveArea *area;                  /* the writer group's */
    int32_t useMulticastDestinations;                /* fixed at enable */
    int32_t announcementEnabled;
    /* Counts of the list operations whose failure the operations below
     * report as success (the list logs them). */
    int32_t destinationFailureCount;
};

/* Null on failure (nothing left behind). A rejected initial peer is
 * logged and skipped. */
ORXDllExport struct PRESParticipantAnnouncementChannel *PRESParticipantAnnouncementChannel_new(
    struct PRESParticipant *participant, struct ORXNetioDestinationList *destinationList,
    const struct ORXNetioLocator *initialPeers, int32_t initialPeerCount, struct VRAKExclusiveArea *readerGroupArea,
    struct VRAKExclusiveArea *writerGroupArea, struct PRESParticipantAnnouncementChannelProperty *property,
    const struct PRESPropertyQosPolicy *endpointPropertyPolicy, const char *topicName, const char *secureTopicName,
    const char *typeName, const struct PRESPsReaderListener *readerListener, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_enable(struct PRESParticipantAnnouncementChannel *channel,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_startDiscovery(
    struct PRESParticipantAnnouncementChannel *channel, void *sample, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_resend(
    struct PRESParticipantAnnouncementChannel *channel, PRESReturnCode_t *failReason,
    const struct PRESPsWriterResendLocators *multicastLocators,
    const struct PRESPsWriterResendLocators *unicastLocators, int32_t count, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_getParticipantAnnouncementResendCount(
    struct PRESParticipantAnnouncementChannel *channel, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* -1 when it cannot be read. */
ORXDllExport int32_t PRESParticipantAnnouncementChannel_getDestinationCount(
    struct PRESParticipantAnnouncementChannel *channel, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_assertRemoteNonSecureWriter(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_assertRemoteSecureEndpoints(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Accepts null (1). */
ORXDllExport int32_t PRESParticipantAnnouncementChannel_finalizeEntities(
    struct PRESParticipantAnnouncementChannel *channel, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESParticipantAnnouncementChannel_initializeNonSecureReader(
    struct PRESParticipantChannelReader *reader, void *owner, struct PRESParticipantChannel *channel,
    const struct PRESPsReaderListener *listener, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_initializeSecureReader(
    struct PRESParticipantChannelReader *reader, void *owner, struct PRESParticipantChannel *channel,
    const struct PRESPsReaderListener *listener, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_initializeNonSecureWriter(
    struct PRESParticipantChannelWriter *writer, void *owner, struct PRESParticipantChannel *channel,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_initializeSecureWriter(
    struct PRESParticipantChannelWriter *writer, void *owner, struct PRESParticipantChannel *channel,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Destinations ---- */
/* Takes no lock: callers hold `area` (enable runs before any other user). */
ORXDllExport int32_t PRESParticipantAnnouncementChannel_updateAnonWriterProperty(
    struct PRESParticipantAnnouncementChannel *channel, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A failing list operation ends the call with 1 and no writer update (the
 * list logs it; destinationFailureCount counts it); the locators added
 * before stay. */
ORXDllExport int32_t PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Locator lists: the participant data's metatraffic lists. */
ORXDllExport int32_t PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelLocatorList *multicastLocators,
    const struct PRESParticipantChannelLocatorList *unicastLocators, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_disableRemoteParticipantDestinations(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelLocatorList *locators, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_enableRemoteParticipantDestinations(
    struct PRESParticipantAnnouncementChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelLocatorList *locators, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantAnnouncementChannel_assertDomainBroadcastDestination(
    struct PRESParticipantAnnouncementChannel *channel, const struct ORXNetioLocator *locator,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The hostname listener of a DNS tracker: channelHolder points at the
 * channel pointer; newAddress is the 16-byte address locator's host name
 * now resolves to. */
ORXDllExport int32_t PRESParticipantAnnouncementChannel_onHostnameUpdated(void *listener, void *channelHolder,
                                                                          const struct ORXNetioLocator *locator,
                                                                          const uint8_t *newAddress,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participantChannel_ParticipantAnnouncementChannel_h */
