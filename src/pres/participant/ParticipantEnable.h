/* Enabling the participant: the security questions enable asks, the
 * serialized announcement of the participant and the trusted state handed
 * to the security plug-in suite.
 *
 * The announcement is serialized by the discovery plug-in manager's
 * forwarder (PRESParticipantBuiltinTopicDataForwarder, stored in the
 * participant's builtinTopicDataSerializer); the participant keeps a
 * big-endian and a little-endian copy, each in a buffer of its own that
 * grows as needed and is freed at deletion.
 *
 * Locking: callers hold the participant exclusive area.
 */
#ifndef pres_participant_ParticipantEnable_h
#define pres_participant_ParticipantEnable_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantService.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* What the forwarder is handed besides the sample. */
struct PRESParticipantSerializeContext {
    int32_t discoveryOptimization;
    struct MIGRtpsGuidPrefix guidPrefix;
    uint8_t version[4]; /* 01 01 05 02 */
};

struct PRESParticipantBuiltinTopicDataForwarder {
    /* Serializes the participant announcement: without buffer it only sets
     * *length to the length needed; with one it writes *length bytes and
     * sets *length to what it wrote. 1 ok. */
    int32_t (*serialize)(const struct PRESParticipantBuiltinTopicDataForwarder *forwarder, const char *typeName,
                         int32_t one, const struct MIGRtpsGuid *guid, uint32_t *length, void *buffer,
                         const struct PRESParticipantProperty *property, int32_t littleEndian,
                         const struct PRESParticipantSerializeContext *context);
    void *parameter; /* the installer's */
};

#define PRES_PARTICIPANT_TRUSTED_STATE_DIGEST_SIZE 32

/* The trusted state handed to the security plug-in suite: the MD5 of the
 * serialized announcement in the first 16 bytes of digest (rest zero). */
struct PRESParticipantTrustedState {
    uint64_t sessionEpoch;
    uint32_t epochId;
    uint8_t digest[PRES_PARTICIPANT_TRUSTED_STATE_DIGEST_SIZE];
    uint8_t digestLength; /* 16 */
    uint8_t flags;        /* bit 0 set */
};

/* The identity-status validation answer that means "not supported". */
#define PRES_SECURITY_VALIDATION_NOT_SUPPORTED 6
/* The kind identity-status validation is asked with by enable. */
#define PRES_SECURITY_VALIDATION_KIND_IDENTITY_STATUS 3

/* 1 when the property's identity token has a class id that does not begin
 * with "DDS:Auth:PSK:". */
ORXDllExport int32_t PRESParticipant_isFullSecurityEnabled(const struct PRESParticipant *participant) ORX_NOEXCEPT;
/* 1 when a security plug-in suite exists and its identity-status validation,
 * asked with kind 3 and no handle, does not answer 6 (not supported). */
ORXDllExport int32_t PRESParticipant_isIdentityStatusValidationSupported(const struct PRESParticipant *participant,
                                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Serializes the participant's announcement through its forwarder into
 * data (its buffer replaced by a larger aligned one when *capacity is too
 * small; *capacity follows). 1 with nothing done while no forwarder is set.
 * 0 on failure (logged); data keeps a buffer it already had. */
ORXDllExport int32_t PRESParticipant_serializeParticipantBuiltinTopicData(
    struct PRESParticipant *participant, struct PRESParticipantSerializedData *data, int32_t *capacity,
    const struct MIGRtpsGuid *guid, const struct PRESParticipantProperty *property, int32_t littleEndian,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* With security plug-ins loaded: serializes the announcement big-endian
 * and, when "dds.participant.endianness" is 1 (the default), also
 * little-endian, and hands the suite the trusted state made from the chosen
 * one (unless signature validation is disabled). 1 ok or nothing to do. */
ORXDllExport int32_t PRESParticipant_updateTrustedState(struct PRESParticipant *participant,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The step after the API library attached the service and the built-in
 * channels, under the participant exclusive area: checks the TypeObject v2
 * state exists when TypeObject v2 is enabled (it is made with its table at
 * creation; missing: 0, logged), sets postEnabled, gives the configuration
 * listener (when set) the participant's property with its partition
 * replaced by a copy of the participant's current partition (none without
 * a partition entry), then updates the trusted state. 0 on the first
 * failing step (logged), the earlier ones kept. */
ORXDllExport int32_t PRESParticipant_postEnable(struct PRESParticipant *participant,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What the participant asks of the publication/subscription service
 * attached to it as a whole. */
struct PRESParticipantServiceOperations {
    void *service;
    /* Enables every entity of the service; 1 ok, else 0 with *failReason
     * set. */
    int32_t (*enableAllEntities)(void *service, PRESReturnCode_t *failReason, struct VRAKWorker *worker);
    /* The operations the participant's forwarders hand calls to
     * (ParticipantService.h); a null one makes its forwarder fail. The
     * participant's arguments are passed unchanged. */
    struct PRESParticipantServiceForwards forwards;
    /* Destroys every entity of the service (ParticipantDestroyAll.h); 1
     * ok, else 0 with *failReason set. Null: nothing to destroy. */
    int32_t (*destroyAllEntities)(void *service, PRESReturnCode_t *failReason, struct VRAKWorker *worker);
    /* Reclaims what the service holds (PRESParticipant_cleanup, called
     * inside the participant exclusive area). Null: nothing to reclaim. */
    void (*cleanup)(void *service, struct VRAKWorker *worker);
};

/* Enables every local topic, then every entity of the attached service
 * (none attached: nothing to enable there). A topic that fails is logged
 * and its fail reason kept, and the others are still enabled; the service
 * is called also then. 1 with PRES_RETURN_OK only when every topic and the
 * service succeeded; else 0 with the last failure's reason
 * (PRES_RETURN_ERROR when the "localTopic" cursor cannot start or lock).
 * failReason may be null. */
ORXDllExport int32_t PRESParticipant_enableAllEntities(struct PRESParticipant *participant,
                                                       PRESReturnCode_t *failReason,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The words of the participant's builtinChannelSecurityAttributes: the
 * endpoint security attributes and algorithm information of the secure
 * built-in channels, cached by enable. */
enum PRESParticipantBuiltinChannelSecurityWord {
    PRES_PARTICIPANT_SECURE_VOLATILE_READER_ATTRIBUTES = 0,
    PRES_PARTICIPANT_SECURE_VOLATILE_ALGORITHM_INFO,
    PRES_PARTICIPANT_SECURE_VOLATILE_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_BUILTIN_ALGORITHM_INFO,
    PRES_PARTICIPANT_SECURE_USER_ALGORITHM_INFO,
    PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REQUEST_READER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REQUEST_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REPLY_READER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REPLY_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_SERVICE_REQUEST_READER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_SERVICE_REQUEST_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_INSTANCE_STATE_READER_ATTRIBUTES,
    PRES_PARTICIPANT_SECURE_INSTANCE_STATE_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_MONITORING_EVENT_READER_ATTRIBUTES,
    PRES_PARTICIPANT_MONITORING_EVENT_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_MONITORING_PERIODIC_READER_ATTRIBUTES,
    PRES_PARTICIPANT_MONITORING_PERIODIC_WRITER_ATTRIBUTES,
    PRES_PARTICIPANT_MONITORING_LOGGING_READER_ATTRIBUTES,
    PRES_PARTICIPANT_MONITORING_LOGGING_WRITER_ATTRIBUTES
};

/* Asks the remote-participant operations for the security attributes and
 * algorithm information of the secure built-in channels, in a fixed
 * order: the volatile message channel, the built-in and user endpoints'
 * algorithms, the type-lookup request and reply channels (when their flag
 * is set), the service-request and instance-state channels (with the
 * service-request flag) and the three monitoring channels; each kept in its
 * word. 0 on the first refusal (logged; the words asked before keep their
 * new values) or without remote operations. */
ORXDllExport int32_t PRESParticipant_cacheBuiltinChannelsSecurityAttributes(struct PRESParticipant *participant,
                                                                            int32_t serviceRequest,
                                                                            int32_t typeLookupRequest,
                                                                            int32_t typeLookupReply,
                                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Enables the participant, under the participant exclusive area. Once
 * enabled, a call only sets *autoenableCreatedEntities (may be null) to 0
 * and returns 1. Otherwise it:
 *   - copies the given locator lists (null: unchanged) into the property's
 *     default unicast, built-in unicast and built-in multicast lists;
 *   - with full security, adds the secure built-in endpoints to the masks,
 *     caches the secure channels' attributes and, when the plug-ins support
 *     identity-status validation, starts the remote credential thread and,
 *     with key revisions, the local one;
 *   - chooses the 5.3.0 shared-memory locator matching (the property
 *     "dds.transport.use_530_shmem_locator_matching", else a minimum
 *     compatibility version below 6; a matching switched on in the
 *     property record is announced in the property list);
 *   - sets the state to enabled and posts the local identity and
 *     permissions validations on the local credential thread;
 *   - copies transportInfoList (null: unchanged) into the participant's own
 *     list, which keeps its maximum: a longer list fails;
 *   - returns autoenableCreatedEntities, reads the enable time and starts
 *     the purge of remote participants through the remote operations (none
 *     installed: no remote participant exists to purge).
 * 0 on the first failing step (logged), the earlier ones kept: the state is
 * enabled when only the steps after it failed. A participant woken for
 * shutdown or shut down is not enabled again: 0 (logged), nothing changed. */
ORXDllExport int32_t PRESParticipant_enable(struct PRESParticipant *participant, int32_t *autoenableCreatedEntities,
                                            const struct PRESLocatorQosPolicy *defaultUnicastLocators,
                                            const struct PRESLocatorQosPolicy *builtinUnicastLocators,
                                            const struct PRESMulticastLocatorQosPolicy *builtinMulticastLocators,
                                            const struct PRESTransportInfoSeq *transportInfoList,
                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Frees both serialized announcements (deletion). */
ORXDllExport void PRESParticipant_freeSerializedAnnouncements(struct PRESParticipant *participant) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantEnable_h */
