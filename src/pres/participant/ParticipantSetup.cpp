/* The property-driven parts of participant creation: the security set-up
 * and its properties, the facade property overrides, and the epochs. See
 * ParticipantLifecycle.h. */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "clock/Clock.h"
#include "osapi/hash/Hash.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/File.h"
#include "osapi/utility/Math.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/Participant_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

const char *const SETUP_SECURITY = "PRESParticipant_setupSecurity";

#define PREFIX_KEY_REDISTRIBUTION "dds.participant.trust_plugins.max_key_redistribution_delay.sec"
#define PREFIX_DEPTH "dds.participant.trust_plugins.key_revision_max_history_depth"
#define PREFIX_DEPTH_TEST "dds.participant.trust_plugins.key_revision_max_history_depth.test"
#define AUTH_TIMEOUT "dds.participant.trust_plugins.authentication_timeout.sec"
#define AUTH_REQUEST_TIMEOUT "dds.participant.trust_plugins.authentication_request_timeout.sec"
#define AUTH_REQUEST_DELAY "dds.participant.trust_plugins.authentication_request_delay.sec"
#define MAX_REMOVED "dds.participant.trust_plugins.max_removed_participants_per_key_revision"
#define AUTH_LOGGING_THRESHOLD "dds.participant.logging.time_based_logging.authentication.timeout"
#define CERTIFICATE_STATUS "dds.participant.trust_plugins.certificate_status_advance_update_duration"

void failedToGet(const char *format, const char *text) noexcept
{
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE, format, text);
}

bool readBoolean(const PRESSequenceProperty *list, const char *name, int32_t *out) noexcept
{
    if (PRESSequenceProperty_getBoolean(list, out, nullptr, name, 0)) return true;
    failedToGet("Property '%s' does not have a boolean value\n", name);
    return false;
}

/* A duration of whole seconds; 0 (logged with message and the value) for a
 * fraction or an unreadable text. */
bool readWholeSeconds(const PRESSequenceProperty *list, const char *name, int64_t defaultSeconds, ORXNtpTime *out,
                      const char *message) noexcept
{
    const ORXNtpTime fallback = {defaultSeconds, 0};
    ORXNtpTime value = fallback;
    if (!PRESSequenceProperty_getDuration(list, &value, name, &fallback) || value.frac != 0) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE, message,
                                    (long long)value.sec, value.frac);
        return false;
    }
    *out = value;
    return true;
}

bool readKeyRedistributionDelay(PRESParticipant *participant, const PRESSequenceProperty *list) noexcept
{
    const ORXNtpTime fallback = {60, 0};
    ORXNtpTime value = fallback;
    if (!PRESSequenceProperty_getDuration(list, &value, PREFIX_KEY_REDISTRIBUTION, &fallback)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    PREFIX_KEY_REDISTRIBUTION " property. It must be %lld (unlimited) or a positive "
                                                              "integer.\n",
                                    -1LL);
        return false;
    }
    if ((value.sec <= 0 && value.sec != -1) || value.frac != 0) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    PREFIX_KEY_REDISTRIBUTION " property. It must be %lld (unlimited) or a single "
                                                              "positive integer. Your value is %lld sec, %ull frac.\n",
                                    -1LL, (long long)value.sec, value.frac);
        return false;
    }
    participant->maxKeyRedistributionDelay = value;
    return true;
}

/* The key revision history depth: the property, else its test twin, else
 * 14 with key revisions on and 0 without; then checked against the
 * security block. */
bool readKeyRevisionDepth(PRESParticipant *participant, const PRESSequenceProperty *list) noexcept
{
    const bool keyRevisions =
        (participant->security.attributes & PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION) != 0;
    int32_t depth = keyRevisions ? 14 : 0;
    if (PRESSequenceProperty_getValue(list, PREFIX_DEPTH) != nullptr) {
        if (!PRESSequenceProperty_getInt(list, &depth, PREFIX_DEPTH, 14)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        PREFIX_DEPTH " property. It must be a non-negative integer other than %d "
                                                     "through %d.\n",
                                        1, 7);
            return false;
        }
        if (depth >= 1 && depth <= 7) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        PREFIX_DEPTH " property. It must be a non-negative integer other than %d "
                                                     "through %d. Your value is %d.\n",
                                        1, 7, depth);
            return false;
        }
    } else if (PRESSequenceProperty_getValue(list, PREFIX_DEPTH_TEST) != nullptr) {
        if (!PRESSequenceProperty_getInt(list, &depth, PREFIX_DEPTH_TEST, 14)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        PREFIX_DEPTH_TEST " property. It must be a non-negative integer other than "
                                                          "%d.\n",
                                        1);
            return false;
        }
        if (depth == 1) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        PREFIX_DEPTH_TEST " property. It must be a non-negative integer other than "
                                                          "%d. Your value is %d.\n",
                                        1, depth);
            return false;
        }
    }
    if (depth < 0) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    PREFIX_DEPTH " property. It must be a non-negative integer less than or equal to "
                                                 "%d. Your value is %d.\n",
                                    INT32_MAX, depth);
        return false;
    }
    if ((depth == 0) != !keyRevisions) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                    PREFIX_DEPTH " property value should be 0 if and only if key revisions are "
                                                 "disabled in the trust plugins. Your property value is %d.",
                                    depth);
        return false;
    }
    participant->keyRevisionMaxHistoryDepth = depth;
    return true;
}

bool readAuthenticationTimes(PRESParticipant *participant, const PRESSequenceProperty *list) noexcept
{
    if (!readWholeSeconds(list, AUTH_TIMEOUT, 60, &participant->authenticationTimeout,
                          AUTH_TIMEOUT " property. It must be a single long long.  Your value is %lld sec, %ull "
                                       "frac.\n") ||
        !readWholeSeconds(list, AUTH_REQUEST_TIMEOUT, 20, &participant->authenticationRequestTimeout,
                          AUTH_REQUEST_TIMEOUT " property. It must be an long long. Your value is %lld sec, %ull "
                                               "frac.")) {
        return false;
    }
    const long long timeout = (long long)participant->authenticationTimeout.sec;
    if (participant->authenticationRequestTimeout.sec > participant->authenticationTimeout.sec) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, SETUP_SECURITY, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                    "Inconsistent properties: \"%s\" of %lld cannot be greater than \"%s\" of %lld. "
                                    "Setting \"%s\" to %lld.",
                                    AUTH_REQUEST_TIMEOUT, (long long)participant->authenticationRequestTimeout.sec,
                                    AUTH_TIMEOUT, timeout, AUTH_REQUEST_TIMEOUT, timeout);
        participant->authenticationRequestTimeout = participant->authenticationTimeout;
    }
    if (!readWholeSeconds(list, AUTH_REQUEST_DELAY, 5, &participant->authenticationRequestDelay,
                          AUTH_REQUEST_DELAY " property. It must be an long long. Your value is %lld sec, %ull "
                                             "frac.")) {
        return false;
    }
    /* Unset: authentications are not timed. */
    const ORXNtpTime never = ORX_NTP_TIME_INFINITE_INITIALIZER;
    if (!PRESSequenceProperty_getDuration(list, &participant->authenticationLoggingThreshold, AUTH_LOGGING_THRESHOLD,
                                          &never)) {
        failedToGet("%s", AUTH_LOGGING_THRESHOLD " property. It must be a duration in seconds.");
        return false;
    }
    return true;
}

/* The integer properties: name, default, range, message, where it goes
 * (whole seconds of a duration; null: checked only). */
struct IntegerProperty {
    const char *name;
    int32_t defaultValue;
    int32_t minimum;
    int32_t maximum;
    const char *message;
    ORXNtpTime PRESParticipant::*slot;
};

const IntegerProperty INTEGER_PROPERTIES[] = {
    {"dds.participant.trust_plugins.expiration_advance_notice_duration.sec", 0, 0, INT32_MAX,
     "dds.participant.trust_plugins.expiration_advance_notice_duration.sec property. It must be a non-negative "
     "integer.\n",
     &PRESParticipant::expirationAdvanceNotice},
    {"dds.participant.trust_plugins.expiration_advance_notice_reminder_period.sec", 1, 1, INT32_MAX,
     "dds.participant.trust_plugins.expiration_advance_notice_reminder_period.sec property. It must be a positive "
     "integer.\n",
     &PRESParticipant::expirationAdvanceNoticeReminderPeriod},
    {"dds.participant.trust_plugins.authentication_handshake_resend_period.sec", 1, 0, INT32_MAX,
     "dds.participant.trust_plugins.authentication_handshake_resend_period.sec property. It must be a non-negative "
     "integer.\n",
     &PRESParticipant::authenticationHandshakeResendPeriod},
};

bool readIntegers(PRESParticipant *participant, const PRESSequenceProperty *list, int32_t *maxRemoved) noexcept
{
    for (const IntegerProperty &p : INTEGER_PROPERTIES) {
        int32_t value = p.defaultValue;
        if (!PRESSequenceProperty_getInt(list, &value, p.name, p.defaultValue) || value < p.minimum ||
            value > p.maximum) {
            failedToGet("%s", p.message);
            return false;
        }
        participant->*p.slot = ORXNtpTime{value, 0};
    }
    if (!PRESSequenceProperty_getInt(list, maxRemoved, MAX_REMOVED, 50) || *maxRemoved < 0 || *maxRemoved > 50000) {
        failedToGet("%s", MAX_REMOVED " property. It must be a non-negative integer no greater than 50000.");
        return false;
    }
    const ORXNtpTime fallback = {60, 0};
    ORXNtpTime status = fallback;
    if (!PRESSequenceProperty_getDuration(list, &status, CERTIFICATE_STATUS, &fallback) || status.sec < 20 ||
        status.sec > 2678400) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    CERTIFICATE_STATUS " property. The format can be either #s#ms#us#ns, or a single "
                                                       "integer representing seconds (between %d and %d).",
                                    20, 2678400);
        return false;
    }
    participant->certificateStatusAdvanceUpdate = status;
    return true;
}

bool readSecurityProperties(PRESParticipant *participant, const PRESSequenceProperty *list) noexcept
{
    int32_t maxRemoved = 0;
    return readBoolean(list, "dds.participant.discovery_config.disable_participant_security_info_validation",
                       &participant->disableParticipantSecurityInfoValidation) &&
           readBoolean(list, "dds.participant.discovery_config.disable_signature_validation",
                       &participant->disableSignatureValidation) &&
           readKeyRedistributionDelay(participant, list) && readKeyRevisionDepth(participant, list) &&
           readBoolean(list, "dds.participant.discovery_config.use_stateless_participant_discovery_reader",
                       &participant->statelessDiscoveryReader) &&
           readAuthenticationTimes(participant, list) && readIntegers(participant, list, &maxRemoved);
}

VRAKFastBufferPool *newSecurityPool(int32_t size, const char *name) noexcept
{
    VRAKFastBufferPoolProperty growth = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    growth.growth = {2, -1, -1};
    return VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &growth, name, 0);
}

/* ---- Facade property ------------------------------------------------------------ */

const char *const SETUP_METHOD = "PRESParticipant_new";
#define CRC_KIND "dds.participant.wire_protocol.computed_crc_kind"

bool readCrcKind(COMMENDActiveFacadeProperty *facade, const PRESSequenceProperty *list) noexcept
{
    MIGGeneratorProperty &g = facade->generator;
    const char *value = PRESSequenceProperty_getValue(list, CRC_KIND);
    int32_t kind = MIG_GENERATOR_CHECKSUM_KIND_CRC32C;
    if (value == nullptr || strcasecmp(value, "CRC_32") == 0) {
        kind = MIG_GENERATOR_CHECKSUM_KIND_CRC32C;
    } else if (strcasecmp(value, "CRC_32_LEGACY") == 0) {
        if (g.enableMessageLengthHeaderExtension || g.enableTimestampHeaderExtension) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s",
                                        "\"" CRC_KIND "\" property is set to use the legacy CRC algorithm but it is "
                                        "an incompatible option to using RTPS Header Extension. Make sure that no "
                                        "other property enables RTPS Header Extension.");
            return false;
        }
        kind = MIG_GENERATOR_CHECKSUM_KIND_CRC32_SUBMESSAGE;
    } else if (strcasecmp(value, "CRC_128") == 0) {
        kind = MIG_GENERATOR_CHECKSUM_KIND_MD5;
    } else if (strcasecmp(value, "CRC_64") == 0) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                    "\"%s\" is currently not supported value of \"%s\" property: \"%s\".", "CRC_64",
                                    CRC_KIND, value);
        return false;
    } else {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                    "Invalid configuration of \"%s\" property: \"%s\". Valid options are: "
                                    "\"CRC_32_LEGACY\" (deprecated), \"CRC_32\", \"CRC_64\" and \"CRC_128\".",
                                    CRC_KIND, value);
        return false;
    }
    g.checksumKind = kind;
    return true;
}

bool readHeaderExtension(const PRESSequenceProperty *list, const char *name, int32_t *out, int32_t *given) noexcept
{
    if (PRESSequenceProperty_getBoolean(list, out, given, name, 0)) return true;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                "Participant property \"%s\" is not boolean.", name);
    return false;
}

} // namespace

int32_t PRESParticipant_readFacadeProperty(struct COMMENDActiveFacadeProperty *facade,
                                           const struct PRESParticipantProperty *property) noexcept
{
    *facade = property->facadeProperty;
    const PRESSequenceProperty *list = &property->propertyList;
    static const char *const CORRUPTION = "dds.participant.protocol.rtps_corruption_duration";
    static const char *const TIMEOUT = "dds.participant.logging.time_based_logging.event.timeout";
    static const char *const INTERVAL = "dds.participant.event.max_event_interval";
    if (!PRESSequenceProperty_getInt(list, &facade->generator.corruptionDuration, CORRUPTION,
                                     facade->generator.corruptionDuration)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_GET_FAILURE_s, CORRUPTION);
        return 0;
    }
    const ORXNtpTime timeout = facade->eventGenerator.eventTimeoutThreshold;
    if (!PRESSequenceProperty_getDuration(list, &facade->eventGenerator.eventTimeoutThreshold, TIMEOUT, &timeout)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_GET_FAILURE_s, TIMEOUT);
        return 0;
    }
    const ORXNtpTime interval = facade->eventGenerator.maximumSleep;
    if (!PRESSequenceProperty_getDuration(list, &facade->eventGenerator.maximumSleep, INTERVAL, &interval)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                    "Participant property \"%s\" is not in the correct format.", INTERVAL);
        return 0;
    }
    MIGGeneratorProperty &g = facade->generator;
    int32_t lengthGiven = 0;
    if (!readHeaderExtension(list, "dds.participant.wire_protocol.enable_message_length_header_extension",
                             &g.enableMessageLengthHeaderExtension, &lengthGiven) ||
        !readHeaderExtension(list, "dds.participant.wire_protocol.enable_timestamp_header_extension",
                             &g.enableTimestampHeaderExtension, nullptr) ||
        !readCrcKind(facade, list)) {
        return 0;
    }
    if (g.checksumEnabled && g.checksumKind >= MIG_GENERATOR_CHECKSUM_KIND_CRC32C && !lengthGiven) {
        g.enableMessageLengthHeaderExtension = 1;
    }
    /* With security plug-ins the protocol endpoints may protect their
     * submessages or whole messages (PsEndpointProtection.h): every
     * generator context then keeps the encode buffers, without which a
     * protected submessage is dropped rather than sent plain, and every
     * interpreter context the decode buffers, without which a protected
     * submessage a peer sends is dropped undecoded. */
    if (property->securityPluginsLoaded) {
        g.submessageProtectionEnabled = 1;
        g.messageProtectionEnabled = 1;
        facade->interpreter.securityEnabled = 1;
    }
    return 1;
}

int32_t PRESParticipant_setupSecurity(struct PRESParticipant *participant,
                                      const struct PRESParticipantProperty *property,
                                      const struct PRESParticipantSecurity *security, struct VRAKWorker *) noexcept
{
    PRESParticipant_initializeLocalSecurityInfo(participant);
    if (!property->securityPluginsLoaded) {
        participant->maxKeyRedistributionDelay = ORXNtpTime{-1, 0};
        participant->statelessDiscoveryReader = 0;
        participant->authenticationTimeout = ORXNtpTime{0, 0};
        participant->authenticationRequestTimeout = ORXNtpTime{0, 0};
        participant->interceptorStatePool = nullptr;
        return 1;
    }
    if (security != nullptr) participant->security = *security;
    participant->localCredentialThread = nullptr;
    participant->remoteCredentialThread = nullptr;
    participant->subjectNameWhitelist = nullptr;
    participant->subjectNameWhitelistTokens = nullptr;
    participant->sampleHashPool = newSecurityPool(PRES_PARTICIPANT_SAMPLE_HASH_NODE_SIZE, "sampleHashFastBufferPool");
    if (participant->sampleHashPool == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_CREATION_FAILURE_s,
                               "sampleHashFastBufferPool");
        return 0;
    }
    if (!readSecurityProperties(participant, &property->propertyList)) {
        PRESParticipant_finalizeSecurity(participant, nullptr);
        return 0;
    }
    participant->interceptorStatePool =
        newSecurityPool(PRES_PARTICIPANT_INTERCEPTOR_STATE_SIZE, "Matched interceptor state buffer pool.");
    if (participant->interceptorStatePool == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_SECURITY, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                    "Matched interceptor state buffer pool.");
        PRESParticipant_finalizeSecurity(participant, nullptr);
        return 0;
    }
    return 1;
}

void PRESParticipant_finalizeSecurity(struct PRESParticipant *participant, struct VRAKWorker *) noexcept
{
    if (!participant->property.securityPluginsLoaded) return;
    if (participant->interceptorStatePool != nullptr) VRAKFastBufferPool_delete(participant->interceptorStatePool);
    participant->interceptorStatePool = nullptr;
    if (participant->sampleHashPool != nullptr) VRAKFastBufferPool_delete(participant->sampleHashPool);
    participant->sampleHashPool = nullptr;
}

/* ---- Epochs ------------------------------------------------------------------------ */

uint32_t PRESParticipant_epochIdOfName(const char *name) noexcept
{
    uint8_t digest[ORX_OSAPI_HASH_LENGTH_MD5];
    ORXOsapiMD5_computeMD5(digest, name, (uint32_t)strlen(name));
    return (uint32_t)digest[0] | (uint32_t)digest[1] << 8 | (uint32_t)digest[2] << 16 | (uint32_t)digest[3] << 24;
}

uint64_t PRESParticipant_epochOfTime(const struct ORXNtpTime *time) noexcept
{
    if (time->sec == -1 && (time->frac == 0 || time->frac == 0xFFFFFFFFu)) return UINT64_MAX;
    if (time->sec >= 0xFFFFFFFFLL) return (uint64_t)0xFFFFFFFFu << 32 | 0xFFFFFFFEu;
    return (uint64_t)(uint32_t)time->sec << 32 | time->frac;
}

int32_t PRESParticipant_initializeQrlSessionEpoch(struct PRESParticipant *participant) noexcept
{
    static const char *const METHOD = "PRESParticipant_initializeQrlSessionEpoch";
    ORXNtpTime now = {0, 0};
    if (participant->clock == nullptr || !participant->clock->getTime(participant->clock, &now)) return 0;
    const char *path = PRESSequenceProperty_getValue(&participant->property.propertyList,
                                                     PRES_PARTICIPANT_SIGNATURE_STATE_FILE_PROPERTY);
    participant->sessionEpoch = PRESParticipant_epochOfTime(&now);
    if (path != nullptr) {
        int32_t created = 0;
        FILE *file = ORXOsapiFile_openOrCreatePrivate(path, &created);
        if (file == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE, "%s: %s", path,
                                        strerror(errno));
            return 0;
        }
        uint64_t stored = 0;
        if (!created && fread(&stored, 1, sizeof(stored), file) == sizeof(stored)) participant->sessionEpoch = stored;
        participant->signatureStateFile = file;
    }
    (void)PRESParticipant_increaseSessionEpoch(participant);
    return 1;
}

uint64_t PRESParticipant_increaseSessionEpoch(struct PRESParticipant *participant) noexcept
{
    const uint64_t epoch = ++participant->sessionEpoch;
    FILE *file = participant->signatureStateFile;
    if (file != nullptr && (fseek(file, 0, SEEK_SET) != 0 || fwrite(&epoch, 1, sizeof(epoch), file) != sizeof(epoch) ||
                            fflush(file) != 0)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_increaseSessionEpoch",
                               ORX_OSAPI_UTILITY_LOG_ERROR_FILE_WRITE_ss, "signature epoch",
                               PRESSequenceProperty_getValue(&participant->property.propertyList,
                                                             PRES_PARTICIPANT_SIGNATURE_STATE_FILE_PROPERTY));
    }
    return epoch;
}

uint32_t PRESParticipant_getEpochId(const struct PRESParticipant *participant) noexcept { return participant->epochId; }

int32_t PRESParticipant_setupEpochs(struct PRESParticipant *participant,
                                    const struct PRESParticipantProperty *property) noexcept
{
    const char *name = PRESSequenceProperty_getValue(&property->propertyList, PRES_PARTICIPANT_QRL_NAME_PROPERTY);
    if (name == nullptr) {
        participant->epochId = (uint32_t)ORXOsapiUtility_randRange(1, 0x7FFFFFFF);
        participant->sessionEpoch = 0;
        return 1;
    }
    if (strlen(name) > UINT32_MAX) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                                    "length of QRL name ('%s') overflows uint32", name);
        return 0;
    }
    participant->epochId = PRESParticipant_epochIdOfName(name);
    if (!PRESParticipant_initializeQrlSessionEpoch(participant)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SETUP_METHOD, ORX_LOG_INIT_FAILURE_s, "signature epoch");
        return 0;
    }
    return 1;
}
