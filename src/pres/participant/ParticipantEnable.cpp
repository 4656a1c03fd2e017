/* Enabling the participant: security questions, the serialized
 * announcement and the trusted state. See ParticipantEnable.h. */
#include "pres/participant/ParticipantEnable.h"

#include <string.h>

#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/Topic.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const SERIALIZE = "PRESParticipant_serializeParticipantBuiltinTopicData";
const char *const TRUSTED_STATE = "PRESParticipant_updateTrustedState";
const char *const PSK_CLASS_PREFIX = "DDS:Auth:PSK:";
const uint32_t BOOTSTRAP_MASK = 0x60000u;

/* The type name and the discovery optimization flag of the announcement;
 * false when the optimization property is not boolean (logged). */
bool announcementKind(const PRESParticipant *participant, const char **typeName, int32_t *optimization) noexcept
{
    const PRESParticipantProperty &p = participant->property;
    if ((p.vendorBuiltinEndpointMask & BOOTSTRAP_MASK) == BOOTSTRAP_MASK) {
        *typeName = "DISCParticipantBootstrap";
        *optimization = 1;
        return true;
    }
    *typeName = "DISCParticipant";
    static const char *const NAME = "dds.participant.discovery_config.enable_rtps_discovery_optimization";
    if (!PRESSequenceProperty_getBoolean(&p.propertyList, optimization, nullptr, NAME, 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SERIALIZE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Property '%s' does not have a boolean value\n", NAME);
        return false;
    }
    return true;
}

/* data's buffer holds at least length bytes afterwards. */
bool reserve(PRESParticipantSerializedData *data, int32_t *capacity, uint32_t length) noexcept
{
    if (data->buffer != nullptr && *capacity >= 0 && (uint32_t)*capacity >= length) return true;
    void *buffer = nullptr;
    if (length > (uint32_t)INT32_MAX || !ORXOsapiHeap_allocateBufferAligned(&buffer, length, 8)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SERIALIZE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                    "\"SerializedParticipantBuiltinTopicData\". Need %u bytes aligned at byte %u.\n",
                                    length, 8u);
        return false;
    }
    if (data->buffer != nullptr) ORXOsapiHeap_freeBufferAligned(data->buffer);
    data->buffer = buffer;
    *capacity = (int32_t)length;
    return true;
}

/* Serializes into data in the given byte order; the text names it on failure. */
bool serializeInto(PRESParticipant *participant, PRESParticipantSerializedData *data, int32_t *capacity,
                   int32_t littleEndian, VRAKWorker *worker) noexcept
{
    if (PRESParticipant_serializeParticipantBuiltinTopicData(participant, data, capacity, &participant->guid,
                                                             &participant->property, littleEndian, worker)) {
        return true;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, TRUSTED_STATE, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                                littleEndian ? "ParticipantBuiltinTopicData (LE).\n"
                                             : "ParticipantBuiltinTopicData (BE).\n");
    return false;
}

/* The serialization the trusted state is made from; null on failure
 * (logged). */
const PRESParticipantSerializedData *chosenSerialization(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    static const char *const ENDIANNESS = "dds.participant.endianness";
    int32_t endianness = 1;
    if (!PRESSequenceProperty_getInt(&participant->property.propertyList, &endianness, ENDIANNESS, 1)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, TRUSTED_STATE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s property",
                                    ENDIANNESS);
        return nullptr;
    }
    if (!serializeInto(participant, &participant->serializedBigEndian, &participant->serializedCapacity, 0, worker)) {
        return nullptr;
    }
    const PRESParticipantSerializedData *chosen = &participant->serializedBigEndian;
    if (endianness == 1) {
        if (!serializeInto(participant, &participant->serializedLittleEndian,
                           &participant->serializedLittleEndianCapacity, 1, worker)) {
            return nullptr;
        }
        chosen = &participant->serializedLittleEndian;
    }
    if (chosen->length < 0) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, TRUSTED_STATE, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                    endianness == 1 ? "LE builtin topic data length (%d) is less than 0."
                                                    : "BE builtin topic data length (%d) is less than 0.",
                                    chosen->length);
        return nullptr;
    }
    return chosen;
}

const char *const POST_ENABLE = "PRESParticipant_postEnable";
const uint32_t POST_ENABLE_PARTITION_CAPACITY = 257; /* 256 characters and the NUL */

/* Tells the configuration listener the participant is enabled, with the
 * participant's current partition in its property. */
bool tellConfigListener(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    const PRESLocalParticipantConfigListener *listener = participant->localParticipantConfigListener;
    if (listener == nullptr || listener->onAfterLocalParticipantEnabled == nullptr) return true;
    char characters[POST_ENABLE_PARTITION_CAPACITY];
    PRESParticipantProperty property = participant->property;
    property.partition = PRESSequenceString{0, 0, nullptr};
    if (participant->participantPartition.manager != nullptr) {
        PRESPartitionDescriptor partition = {POST_ENABLE_PARTITION_CAPACITY, 0, characters};
        if (!PRESQosTable_copyPartitionString(participant, &partition, &participant->participantPartition, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, POST_ENABLE, ORX_LOG_ANY_FAILURE_s, "copy partition");
            return false;
        }
        property.partition = PRESSequenceString{POST_ENABLE_PARTITION_CAPACITY, partition.length + 1, characters};
    }
    (void)listener->onAfterLocalParticipantEnabled(listener, &participant->guid, &property, worker);
    return true;
}

bool postEnableSteps(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    /* The state was made with the "typeObjectV2" table at creation (see
     * ParticipantTypeTables.cpp); a participant without it cannot be
     * post-enabled. */
    if (PRESParticipant_isTypeObjectV2Enabled(participant) && participant->typeObjectV2State == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, POST_ENABLE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                    "TypeObjectV2 state");
        return false;
    }
    __atomic_store_n(&participant->postEnabled, 1, __ATOMIC_RELEASE); /* read by the event thread */
    if (!tellConfigListener(participant, worker)) return false;
    if (!PRESParticipant_updateTrustedState(participant, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, POST_ENABLE, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                    "Local %s trusted state.\n", "DP");
        return false;
    }
    return true;
}

} // namespace

int32_t PRESParticipant_postEnable(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, POST_ENABLE, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    const bool ok = postEnableSteps(participant, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, POST_ENABLE, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return ok ? 1 : 0;
}

int32_t PRESParticipant_isFullSecurityEnabled(const struct PRESParticipant *participant) noexcept
{
    const char *classId = participant->property.identityToken.classId;
    return classId != nullptr && classId[0] != '\0' && strncmp(classId, PSK_CLASS_PREFIX, strlen(PSK_CLASS_PREFIX)) != 0
               ? 1
               : 0;
}

int32_t PRESParticipant_isIdentityStatusValidationSupported(const struct PRESParticipant *participant,
                                                            struct VRAKWorker *worker) noexcept
{
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    if (suite == nullptr || suite->validateIdentityStatus == nullptr) return 0;
    return suite->validateIdentityStatus(suite, PRES_SECURITY_VALIDATION_KIND_IDENTITY_STATUS, nullptr, worker) !=
                   PRES_SECURITY_VALIDATION_NOT_SUPPORTED
               ? 1
               : 0;
}

int32_t PRESParticipant_serializeParticipantBuiltinTopicData(struct PRESParticipant *participant,
                                                             struct PRESParticipantSerializedData *data,
                                                             int32_t *capacity, const struct MIGRtpsGuid *guid,
                                                             const struct PRESParticipantProperty *property,
                                                             int32_t littleEndian, struct VRAKWorker *worker) noexcept
{
    (void)worker;
    const auto *forwarder =
        static_cast<const PRESParticipantBuiltinTopicDataForwarder *>(participant->builtinTopicDataSerializer);
    if (forwarder == nullptr || forwarder->serialize == nullptr) return 1;
    const char *typeName = nullptr;
    PRESParticipantSerializeContext context = {0, {guid->hostId, guid->appId, guid->instanceId}, {1, 1, 5, 2}};
    if (!announcementKind(participant, &typeName, &context.discoveryOptimization)) return 0;
    uint32_t length = 0;
    if (!forwarder->serialize(forwarder, typeName, 1, guid, &length, nullptr, property, littleEndian, &context)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SERIALIZE, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                                    "Sample to Common Data Representation (CDR).\n");
        return 0;
    }
    if (length == 0) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SERIALIZE, ORX_LOG_FAILURE_TEMPLATE,
                                    "Invalid size of \"ParticipantBuiltinTopicData\" (%u bytes).\n", length);
        return 0;
    }
    if (!reserve(data, capacity, length)) return 0;
    uint32_t written = length;
    if (!forwarder->serialize(forwarder, typeName, 1, guid, &written, data->buffer, property, littleEndian, &context)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SERIALIZE, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                                    "ParticipantBuiltinTopicData.\n");
        return 0;
    }
    if (written != length) {
        PRESParticipantLog_paramMsg(
            ORX_LOG_BIT_ERROR, SERIALIZE, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
            "Serialized ParticipantBuiltinTopicData has an unexpected length: %u bytes instead of expected %u bytes.\n",
            written, length);
        return 0;
    }
    data->length = (int32_t)length;
    return 1;
}

int32_t PRESParticipant_updateTrustedState(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    if (!participant->property.securityPluginsLoaded) return 1;
    const PRESParticipantSerializedData *chosen = chosenSerialization(participant, worker);
    if (chosen == nullptr) return 0;
    PRESParticipantTrustedState state;
    memset(&state, 0, sizeof(state));
    state.sessionEpoch = participant->sessionEpoch;
    state.epochId = participant->epochId;
    ORXOsapiMD5_computeMD5(state.digest, chosen->length > 0 ? chosen->buffer : "", (size_t)chosen->length);
    state.digestLength = ORX_OSAPI_HASH_LENGTH_MD5;
    state.flags = 1;
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    if (participant->disableSignatureValidation || suite == nullptr || suite->setTrustedState == nullptr) return 1;
    if (!suite->setTrustedState(suite, participant->security.localIdentityHandle, &state, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, TRUSTED_STATE, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                    "Local %s trusted state.\n", "DP");
        return 0;
    }
    return 1;
}

void PRESParticipant_freeSerializedAnnouncements(struct PRESParticipant *participant) noexcept
{
    PRESParticipantSerializedData *both[] = {&participant->serializedBigEndian, &participant->serializedLittleEndian};
    for (PRESParticipantSerializedData *data : both) {
        if (data->buffer != nullptr) ORXOsapiHeap_freeBufferAligned(data->buffer);
        data->buffer = nullptr;
        data->length = 0;
    }
    participant->serializedCapacity = 0;
    participant->serializedLittleEndianCapacity = 0;
}

int32_t PRESParticipant_enableAllEntities(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_enableAllEntities";
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (failReason != nullptr) *failReason = reason;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    bool ok = true;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        PRESReturnCode_t topicReason = PRES_RETURN_ERROR;
        if (!PRESParticipant_enableOneTopicWithCursor(participant, &topicReason, cursor, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ENABLE_FAILURE_s, PRES_LOCAL_TOPIC_TABLE_NAME);
            reason = topicReason;
            ok = false;
        }
    }
    VRAKCursor_finish(cursor);
    const PRESParticipantServiceOperations *service = participant->serviceOperations;
    if (service != nullptr && service->enableAllEntities != nullptr) {
        PRESReturnCode_t serviceReason = PRES_RETURN_ERROR;
        if (!service->enableAllEntities(service->service, &serviceReason, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ENABLE_FAILURE_s, "service");
            if (failReason != nullptr) *failReason = serviceReason;
            return 0;
        }
    }
    if (!ok) {
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}
