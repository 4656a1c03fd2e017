/* The participant configuration channel: in the bootstrap mode of
 * participant discovery the announcements are short and the full
 * participant data travel here, on a pair of reliable, transient-local
 * topics ("DISCParticipantConfig", "DISCParticipantConfigSecure") with a
 * writer and a reader on each, matched explicitly with every remote
 * participant that announces them. The configuration writers also assert
 * the participant's liveliness: their lease is 200 % of livelinessPeriod.
 *
 * Object ids and the vendor builtin endpoint bit each sets in the local
 * participant's data: writer 0x00010182 (0x80), reader 0x00010187 (0x100),
 * secure writer 0xFF010182 (0x200), secure reader 0xFF010187 (0x400).
 *
 * Lifecycle: new (the property copied, entities created) -> enable ->
 * written through PRESParticipantChannel_write on &channel->channel ->
 * shutdown (disposed) -> finalizeEntities -> freed by the creator. A failed
 * construction leaves nothing; a failed enable can be retried. */
#ifndef pres_participantChannel_ParticipantConfigChannel_h
#define pres_participantChannel_ParticipantConfigChannel_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/participantChannel/ParticipantChannel.h"

ORX_EXTERN_C_BEGIN


#define PRES_PARTICIPANT_CONFIG_WRITER_OID 0x00010182u
#define PRES_PARTICIPANT_CONFIG_READER_OID 0x00010187u
#define PRES_PARTICIPANT_CONFIG_SECURE_WRITER_OID 0xFF010182u
#define PRES_PARTICIPANT_CONFIG_SECURE_READER_OID 0xFF010187u
/* Vendor builtin endpoint mask bits of a remote participant's data. */
#define PRES_PARTICIPANT_CONFIG_WRITER_VENDOR_BIT 0x80u
#define PRES_PARTICIPANT_CONFIG_READER_VENDOR_BIT 0x100u
#define PRES_PARTICIPANT_CONFIG_SECURE_WRITER_VENDOR_BIT 0x200u
#define PRES_PARTICIPANT_CONFIG_SECURE_READER_VENDOR_BIT 0x400u

/* The common property's writerQos and readerQos are the starting QoS of
 * both configuration writers and readers. */
struct PRESParticipantConfigChannelProperty {
    struct PRESParticipantChannelProperty common; /* first */
    struct ORXNtpTime livelinessPeriod;
};

struct PRESParticipantConfigChannel {
    struct PRESParticipantChannel channel; /* first; owner = this record */
    struct PRESParticipantConfigChannelProperty configProperty;
    int32_t configEnabled;
};

/* 200 % of period as the time arithmetic scales by a percentage: the
 * 32.32 fixed-point value times 200, divided by 100 as times 655 shifted
 * right by 16 bits (30 s gives 59.967041015625 s). Infinite stays
 * infinite, a negative period gives zero, a result past the finite range
 * saturates to infinite. */
ORXDllExport void PRESParticipantConfigChannel_computeLease(struct ORXNtpTime *lease,
                                                            const struct ORXNtpTime *period) ORX_NOEXCEPT;

ORXDllExport struct PRESParticipantConfigChannel *PRESParticipantConfigChannel_new(
    struct PRESParticipant *participant, struct VRAKExclusiveArea *readerGroupArea,
    struct VRAKExclusiveArea *writerGroupArea, const struct PRESParticipantConfigChannelProperty *property,
    const struct PRESPropertyQosPolicy *endpointPropertyPolicy, const char *topicName, const char *secureTopicName,
    const char *typeName, const struct PRESPsReaderListener *readerListener, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantConfigChannel_enable(struct PRESParticipantConfigChannel *channel,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantConfigChannel_shutdown(struct PRESParticipantConfigChannel *channel,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Accepts null (1); a second call continues where the first stopped. */
ORXDllExport int32_t PRESParticipantConfigChannel_finalizeEntities(struct PRESParticipantConfigChannel *channel,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Assert the remote reader (when asked and the remote announces it) and
 * then the remote writer; 1 also when neither was asked for. A channel
 * whose variant is not enabled asserts nothing and returns 1. */
ORXDllExport int32_t PRESParticipantConfigChannel_assertRemoteNonSecureEndpoints(
    struct PRESParticipantConfigChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantConfigChannel_assertRemoteSecureEndpoints(
    struct PRESParticipantConfigChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantConfigChannel_assertRemoteEndpoints(
    struct PRESParticipantConfigChannel *channel, const struct MIGRtpsGuidPrefix *remoteGuidPrefix,
    const struct PRESParticipantChannelRemoteData *participantData, int32_t assertReader, int32_t assertWriter,
    uint32_t readerOid, uint32_t writerOid, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Both writers (with the object id the channel gives), both readers. */
ORXDllExport int32_t PRESParticipantConfigChannel_initializeWriter(struct PRESParticipantChannelWriter *writer,
                                                                   void *owner, struct PRESParticipantChannel *channel,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantConfigChannel_initializeReader(struct PRESParticipantChannelReader *reader,
                                                                   void *owner, struct PRESParticipantChannel *channel,
                                                                   const struct PRESPsReaderListener *listener,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participantChannel_ParticipantConfigChannel_h */
