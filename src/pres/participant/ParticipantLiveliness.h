/* The participant's liveliness, facts about a local or remote participant
 * (liveliness times, compatibility, service kind, existence), the hooks of
 * the built-in channels (sample dispatch, discovery forwarder, delaying
 * built-in discovery samples until their type is resolved), the vendor
 * built-in endpoint mask and the three filtering settings of the property
 * list.
 *
 * Liveliness fields of the participant record: livelinessTimes[0] is the
 * liveliness timestamp (the last refresh; infinite until the first),
 * livelinessTimes[2] the last liveliness update and livelinessCounters[0]
 * the asserted flag (1 after an assertion or update, 0 after a refresh).
 * The liveliness channel is participantChannels[0], written through the
 * discovery hooks.
 *
 * Locking: all three liveliness fields are guarded by the participant's
 * semaphore (named "lastLivelinessUpdateSemaphore" in messages): writers
 * assert from application threads while the liveliness event of the
 * service reads the flag, refreshes and reads the timestamp on the event
 * thread. Refresh, dispatch and the forwarder take the participant
 * exclusive area (never while holding the semaphore); the remote reads use
 * the worker's cursors and consistent record copies.
 */
#ifndef pres_participant_ParticipantLiveliness_h
#define pres_participant_ParticipantLiveliness_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "vrak/string/String.h"

#define PRES_PARTICIPANT_UNICODE_NORMALIZATION_PROPERTY "dds.domain_participant.filtering_unicode_normalization"
#define PRES_PARTICIPANT_CHARACTER_ENCODING_PROPERTY "dds.domain_participant.filtering_character_encoding"
#define PRES_PARTICIPANT_ESCAPED_CHARACTERS_PROPERTY "dds.domain_participant.filtering_supports_escaped_characters"
#define PRES_PARTICIPANT_DELAY_BUILTIN_SAMPLE_PROPERTY                                                                 \
    "dds.participant.discovery_config.type_lookup_service.delay_builtin_sample_until_type_resolution"

/* Kind of the manual liveliness update written on the liveliness channel. */
#define PRES_PARTICIPANT_LIVELINESS_KIND_MANUAL 2

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESPsLocatorPingChannel;
struct VRAKWorker;

/* Compatibility information of a participant. */
struct PRESParticipantCompatibilityInfo {
    uint32_t firstWord;
    uint32_t compatibilityWord;
    uint32_t productVersion;
};

/* Sets the asserted flag and updates the liveliness with the participant
 * clock's time; 1 (the further arguments are not consulted). */
ORXDllExport int32_t PRESParticipant_assertLiveliness(struct PRESParticipant *participant, void *unused,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Under the semaphore: sets the asserted flag and the last liveliness
 * update to time. 0 (logged) when the semaphore fails. */
ORXDllExport int32_t PRESParticipant_updateLiveliness(struct PRESParticipant *participant,
                                                      const struct ORXNtpTime *time) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_getLastLivelinessUpdate(struct PRESParticipant *participant,
                                                             struct ORXNtpTime *time) ORX_NOEXCEPT;
/* The asserted flag, read under the semaphore: 1 when an assertion or
 * update came after the last refresh; 0 otherwise or (logged) when the
 * semaphore fails. */
ORXDllExport int32_t PRESParticipant_isLivelinessAsserted(struct PRESParticipant *participant) ORX_NOEXCEPT;
/* Under the semaphore, clears the asserted flag and stamps the liveliness
 * timestamp with the clock (copied to *time when given); then, under the
 * participant exclusive area, writes a manual liveliness update on the
 * liveliness channel when there is one (a failed write is logged and does
 * not fail the call). 0 (logged) only when the semaphore or the area
 * fails; the flag and timestamp are changed together so that a concurrent
 * assertion is never half seen. */
ORXDllExport int32_t PRESParticipant_refreshInternal(struct PRESParticipant *participant, struct ORXNtpTime *time,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_refresh(struct PRESParticipant *participant,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The automatic liveliness of the participant's writers: stores period as
 * the requested period of the liveliness-protected (protectedWriters not
 * 0) or the other writers; the rate is that period, or infinite when the
 * period is (seconds above 0xFFFFFFFF, or 0xFFFFFFFF with fraction
 * 0xFFFFFFFF). A rate that changed is stored and handed to the
 * inter-participant channel when there is one. Under the participant
 * exclusive area; a failure to enter or leave it is logged and the result
 * is still 1. */
ORXDllExport int32_t PRESParticipant_setLivelinessUpdateRate(struct PRESParticipant *participant,
                                                             const struct ORXNtpTime *period, int32_t protectedWriters,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The rate in force for the liveliness-protected or the other writers. */
ORXDllExport void PRESParticipant_getAutomaticLivelinessRate(struct PRESParticipant *participant,
                                                             struct ORXNtpTime *rate, int32_t protectedWriters,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* This participant (prefix equal to its own): manual := the liveliness
 * timestamp (read under the semaphore), automatic := now. Else the remote record's manual and
 * automatic times (the secure ones when secure is set). 0 (logged) when the
 * record cannot be read. */
ORXDllExport int32_t PRESParticipant_getLocalOrRemoteParticipantLivelinessTs(
    struct PRESParticipant *participant, struct ORXNtpTime *manual, struct ORXNtpTime *automatic,
    const struct MIGRtpsGuidPrefix *prefix, int32_t secure, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* This participant: {0, compatibilityWord} (product version untouched).
 * Remote: {final word, compatibility word, product version}; 0 (logged)
 * when exactly one of endpointVendorId (when given) and the record's
 * vendor id is this system's own. A record whose vendor id is not known
 * (0: its announcement carried none, as a bootstrap announcement does not)
 * is not compared: its endpoints' vendor cannot contradict it. */
ORXDllExport int32_t PRESParticipant_getLocalOrRemoteParticipantCompatibilityInfo(
    struct PRESParticipant *participant, struct PRESParticipantCompatibilityInfo *info,
    const struct MIGRtpsGuidPrefix *prefix, const uint16_t *endpointVendorId, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_getLocalOrRemoteParticipantServiceQosPolicyKind(
    struct PRESParticipant *participant, int32_t *kind, const struct MIGRtpsGuidPrefix *prefix,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_remoteParticipantExists(struct PRESParticipant *participant, int32_t *exists,
                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the participant holds built-in discovery samples of endpoints
 * back until their types resolve: it has TypeObject v2 state and
 * discovery hooks, and the delay setting is on. */
ORXDllExport int32_t PRESParticipant_holdsBackBuiltinDiscSamples(struct PRESParticipant *participant) ORX_NOEXCEPT;
/* *delay := 1 when a built-in discovery sample must wait for its type: the
 * participant holds such samples back (above), the announcement carries
 * TypeInformation and no first-generation TypeObject, and its type is not
 * resolved yet (asked through the discovery hooks). 0 (logged) when that
 * question fails. A question only: the answer may change at once when the
 * type resolves on another thread. Discovery's own decision for a remote
 * endpoint is the service's, made with the endpoint's row
 * (PRESPsService_assertDiscoveredRemoteEndpoint). */
ORXDllExport int32_t PRESParticipant_shouldDelayBuiltinDiscSample(struct PRESParticipant *participant, int32_t *delay,
                                                                  const void *endpointParameter,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Hands a built-in channel sample to the service under the participant
 * exclusive area; 0 (logged) when the service refuses or none is there. */
ORXDllExport int32_t PRESParticipant_dispatchBuiltinChannelSample(struct PRESParticipant *participant, void *a1,
                                                                  void *a2, void *a3, void *a4, void *a5, void *a6,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stores the discovery forwarder (null removes it) under the participant
 * exclusive area. */
ORXDllExport int32_t PRESParticipant_setParticipantBuiltinChannelDiscoveryForwarder(
    struct PRESParticipant *participant, void *forwarder, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Stores the locator ping channel (null removes it; not owned) under the
 * participant exclusive area; 0 (logged) when the area fails. The
 * remote endpoint assertion reads it under the same area. */
ORXDllExport int32_t PRESParticipant_setLocatorPingChannel(struct PRESParticipant *participant,
                                                           const struct PRESPsLocatorPingChannel *channel,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Sets (set nonzero) or clears the vendor built-in endpoint bit of a
 * vendor built-in endpoint's object id; *wasSet (may be null) becomes 1
 * when the bit was set already. Other ids change nothing. */
ORXDllExport void PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(struct PRESParticipant *participant,
                                                                                int32_t *wasSet, uint32_t objectId,
                                                                                int32_t set) ORX_NOEXCEPT;

/* The filtering settings of the property list: unknown values are logged
 * and give the default (NFC, UTF-8, true); absent or null values give it
 * silently. */
ORXDllExport VRAKUnicodeNormalizationKind
PRESParticipant_getUnicodeNormalizationKind(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport VRAKCharacterEncodingKind
PRESParticipant_getCharacterEncodingKind(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_sqlFilterSupportsEscapedCharacters(const struct PRESParticipant *participant,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantLiveliness_h */
