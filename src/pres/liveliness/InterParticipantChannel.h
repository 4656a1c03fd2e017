/* The participant's builtin liveliness channel: the topic on which every
 * participant announces its liveliness, keyed by its GUID prefix and a kind
 * (1 automatic, 2 manual). It owns the message type plug-in, the topic(s),
 * the local liveliness reader and writer (InterParticipantEndpoints.h) and
 * the periodic automatic messages, which run on the facade's event
 * generator per variant (non-secure, and secure with full security).
 *
 * Calling order: new, enable, then writes, rate changes, manual
 * assertions, remote participant assertion and removal, and events;
 * shutdownWriter may come before shutdown; shutdown (repeatable), then
 * delete. A failed new has already undone its partial channel.
 *
 * Locking: the channel's exclusive area (the writer group's) guards the
 * schedule; the event callback and shutdown enter it. Rate changes and
 * manual assertions run under the participant's exclusive area. */
#ifndef pres_liveliness_InterParticipantChannel_h
#define pres_liveliness_InterParticipantChannel_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "netio/common/Locator.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/ReturnCode.h"
#include "pres/liveliness/InterParticipantEndpoints.h"
#include "pres/participant/InterParticipantLiveliness.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct MIGRtpsGuidPrefix;
struct PRESParticipant;
struct PRESParticipantParameter;
struct PRESTopic;
struct PRESTypePlugin;
struct VRAKExclusiveArea;
struct VRAKWorker;

#define PRES_INTER_PARTICIPANT_TOPIC_NAME "PRESInterParticipantTopic"
#define PRES_INTER_PARTICIPANT_SECURE_TOPIC_NAME "PRESInterParticipantTopicSecure"
#define PRES_INTER_PARTICIPANT_TYPE_NAME "PRESInterParticipantParameter"

/* Bits of the own participant data's builtin endpoint set and QoS word. */
#define PRES_INTER_PARTICIPANT_BUILTIN_WRITER 0x400u
#define PRES_INTER_PARTICIPANT_BUILTIN_READER 0x800u
#define PRES_INTER_PARTICIPANT_BUILTIN_SECURE_WRITER 0x100000u
#define PRES_INTER_PARTICIPANT_BUILTIN_SECURE_READER 0x200000u
#define PRES_INTER_PARTICIPANT_BUILTIN_QOS_BEST_EFFORT_READER 0x1u

struct PRESInterParticipant {
    struct PRESParticipant *participant;
    struct PRESInterParticipantReader *reader;
    struct PRESInterParticipantWriter *writer;
    struct PRESTopic *topic;
    struct PRESTopic *secureTopic;
    struct PRESTypePlugin *typePlugin;
    struct PRESInterParticipantProperty property;
    uint32_t localGuidPrefix[3];
    struct COMMENDFacade *facade;
    /* First member: the event callback finds the channel from it. */
    struct {
        struct ORXEventListener listener;
        struct PRESInterParticipant *channel;
    } eventListener;
    struct VRAKExclusiveArea *ea;
    /* Periods, epochs, the last manual assertion and
     * skipAutomaticAfterManual. */
    struct PRESInterParticipantSchedule schedule;
    /* 1 between enable and shutdown. */
    int32_t enabled;
    /* 1 while this channel's registration of the type stands: shutdown
     * withdraws it, so the plug-in record that delete frees is no longer
     * referenced by the participant. */
    int32_t typeRegistered;
};

/* A new channel (topics, reader and writer created, nothing enabled), or
 * null with everything it made undone. The property is copied; its
 * guidPrefix is overwritten with the participant's. */
ORXDllExport struct PRESInterParticipant *
PRESInterParticipant_new(struct PRESParticipant *participant, struct COMMENDFacade *facade,
                         struct VRAKExclusiveArea *readerGroupEa, struct VRAKExclusiveArea *writerGroupEa,
                         const struct PRESInterParticipantProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Enables the topics, the reader and the writer, announces the
 * liveliness endpoints in the participant's own data (builtin endpoint
 * bits; best-effort reader bit when the readers are best effort) and
 * becomes the participant's inter-participant channel
 * (participantChannels[0]). The first failure returns 0; no bit is set and
 * the participant's field is not touched then. */
ORXDllExport int32_t PRESInterParticipant_enable(struct PRESInterParticipant *channel,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Clears the participant's inter-participant channel field (when it is
 * this channel) and retires both automatic events under the channel's
 * area, destroys the endpoints, groups and topics, withdraws the type
 * registration this channel made, and (while the participant is enabled)
 * removes every remote liveliness endpoint from the services. Repeatable:
 * each step skips what is already gone. */
ORXDllExport int32_t PRESInterParticipant_shutdown(struct PRESInterParticipant *channel,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees the records; releases nothing in the tables (shutdown does). Null
 * is ignored. Events the channel posted are retired by shutdown but stay
 * in the facade's generator until they fire: delete the channel only once
 * the facade's event thread has stopped. */
ORXDllExport void PRESInterParticipant_delete(struct PRESInterParticipant *channel) ORX_NOEXCEPT;
/* Retires the variant's automatic event (under the channel's area) and
 * then, outside that area, destroys that variant's writer (a missing
 * writer is success). Destroying the writer enters the participant's
 * area, which is entered before the channel's: holding the channel's area
 * across it would be refused by the levelled areas and leave the writer in
 * place. */
ORXDllExport int32_t PRESInterParticipant_shutdownWriter(struct PRESInterParticipant *channel, int32_t secure,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Writes one message {own GUID prefix, kind, data} on the variants asked
 * (the secure one only when present). */
ORXDllExport int32_t PRESInterParticipant_write(struct PRESInterParticipant *channel, int32_t writeNonSecure,
                                                int32_t writeSecure, uint32_t kind, const uint8_t *data,
                                                uint32_t dataLength, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stores the variant's period, retires its pending event and, for a
 * finite period, posts a fresh one at now + period. */
ORXDllExport void PRESInterParticipant_changeAutomaticLivelinessRate(struct PRESInterParticipant *channel,
                                                                     const struct ORXNtpTime *period, int32_t secure,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Records the manual assertion time and writes a manual message on both
 * variants. */
ORXDllExport void PRESInterParticipant_changeManualLivelinessAsserted(struct PRESInterParticipant *channel,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The automatic event (ORXEventListener form). */
ORXDllExport int32_t PRESInterParticipantEventGeneratorListener_onEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* What the assertion of a remote participant's liveliness endpoints needs
 * of that participant's announced data; discovery fills it from the
 * participant data it received. */
struct PRESInterParticipantRemoteInfo {
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    /* Bit 31: announced; bit 0x1: its liveliness readers are best effort. */
    uint32_t builtinEndpointQos;
    /* 1: the participant announced an identity token (secure endpoints). */
    int32_t hasIdentityToken;
    uint32_t metatrafficUnicastCount; /* at most 16 are used */
    const struct ORXNetioLocator *metatrafficUnicast;
    /* Null: no metatraffic multicast locator. */
    const struct ORXNetioLocator *metatrafficMulticast;
};

/* Asserts the remote liveliness writer and reader (and, for a participant
 * with an identity token, the secure pair) of remotePrefix in the
 * participant's service. *reason (optional) gets the last assertion's
 * reason. A vendor other than this system's or its sibling product's
 * clears skipAutomaticAfterManual for good. The first failure stops. */
ORXDllExport int32_t PRESInterParticipant_assertRemoteParticipant(struct PRESInterParticipant *channel,
                                                                  PRESReturnCode_t *reason,
                                                                  const struct MIGRtpsGuidPrefix *remotePrefix,
                                                                  const struct PRESInterParticipantRemoteInfo *remote,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the four remote liveliness endpoints of the remote participant
 * (always all four; not-found is success). */
ORXDllExport int32_t PRESInterParticipant_removeRemoteParticipant(struct PRESInterParticipant *channel,
                                                                  const struct MIGRtpsGuidPrefix *remotePrefix,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The two discovery hooks of the participant (PRESParticipantDiscoveryHooks
 * writeLiveliness and changeAutomaticLivelinessRate) for this channel, with
 * channel the participant's participantChannels[0]. The first records a
 * manual assertion at time (kind 2) and writes {own prefix, kind, no data}
 * on the variants asked; the second is
 * PRESInterParticipant_changeAutomaticLivelinessRate. 1 ok; 0 for a null
 * channel or a failed write. */
ORXDllExport int32_t PRESInterParticipant_writeLivelinessHook(void *channel, const struct ORXNtpTime *time,
                                                              int32_t writeNonSecure, int32_t writeSecure, int32_t kind,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESInterParticipant_changeAutomaticLivelinessRateHook(void *channel,
                                                                            const struct ORXNtpTime *rate,
                                                                            int32_t protectedWriters,
                                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_liveliness_InterParticipantChannel_h */
