/* Builtin data properties: the limit property lists, the RTPS context and
 * the builtin topic names. Each list is one table of names and the offsets
 * of their values in the caller's limits record, so the string capacity
 * follows from the names themselves. */
#include "disc/builtin/BuiltinProperties.h"

#include <stddef.h>
#include <string.h>

#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/Log.h"
#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/typePlugin/TypePlugin.h"
#include "transport/common/VendorId.h"

namespace {

/* Characters reserved for each value: more than the widest 32-bit text. */
constexpr uint32_t kValueRoom = 32;

struct LimitProperty {
    const char *name;
    size_t offset; /* of the int32_t value in the limits record */
};

#define DISC_PARTICIPANT_LIMIT(NAME, FIELD)                                                                            \
    {                                                                                                                  \
        NAME, offsetof(struct DISCBuiltinParticipantLimits, FIELD)                                                     \
    }
#define DISC_ENDPOINT_LIMIT(NAME, FIELD)                                                                               \
    {                                                                                                                  \
        NAME, offsetof(struct DISCBuiltinEndpointLimits, FIELD)                                                        \
    }

// clang-format off
const LimitProperty kParticipantProperties[] = {
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_USER_DATA_MAX_LENGTH, userDataMaxLength),
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_PROPERTY_LIST_MAX_LENGTH, propertyListMaxLength),
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_PROPERTY_STRING_MAX_LENGTH, propertyStringMaxLength),
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_TRANSPORT_INFO_LIST_MAX_LENGTH, transportInfoListMaxLength),
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_IDENTITY_TOKEN_LENGTH, identityTokenLength),
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_PERMISSIONS_TOKEN_LENGTH, permissionsTokenLength),
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_MAX_PARTITIONS, maxPartitions),
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_PARTITION_MAX_LENGTH, partitionMaxLength),
    DISC_PARTICIPANT_LIMIT(DISC_BUILTIN_PROPERTY_RTPS_DISCOVERY_OPTIMIZATION, rtpsDiscoveryOptimization),
};

const LimitProperty kPublicationHead[] = {
    DISC_ENDPOINT_LIMIT("DiscBuiltinLocatorFilterSeqMaxLength", locatorFilterSeqMaxLength),
    DISC_ENDPOINT_LIMIT("DiscBuiltinLocatorFilterExpMaxLength", locatorFilterExpressionMaxLength),
};

const LimitProperty kSubscriptionHead[] = {
    DISC_ENDPOINT_LIMIT("DiscBuiltinCFTPropertyMaxLength", contentFilterPropertyMaxLength),
};

const LimitProperty kEndpointProperties[] = {
    DISC_ENDPOINT_LIMIT(DISC_BUILTIN_PROPERTY_USER_DATA_MAX_LENGTH, userDataMaxLength),
    DISC_ENDPOINT_LIMIT("DiscBuiltinTopicDataMaxLength", topicDataMaxLength),
    DISC_ENDPOINT_LIMIT("DiscBuiltinTopicGroupDataMaxLength", groupDataMaxLength),
    DISC_ENDPOINT_LIMIT(DISC_BUILTIN_PROPERTY_PARTITION_MAX_LENGTH, partitionMaxLength),
    DISC_ENDPOINT_LIMIT("DiscBuiltinTypeCodeMaxLength", typeCodeMaxLength),
    DISC_ENDPOINT_LIMIT(DISC_BUILTIN_PROPERTY_PROPERTY_LIST_MAX_LENGTH, propertyListMaxLength),
    DISC_ENDPOINT_LIMIT(DISC_BUILTIN_PROPERTY_PROPERTY_STRING_MAX_LENGTH, propertyStringMaxLength),
    DISC_ENDPOINT_LIMIT(DISC_BUILTIN_PROPERTY_MAX_PARTITIONS, maxPartitions),
    DISC_ENDPOINT_LIMIT("DiscBTOMSL", typeObjectMaxSerializedLength),
    DISC_ENDPOINT_LIMIT("DiscBSTODAT", serializedTypeObjectDynamicAllocationThreshold),
    DISC_ENDPOINT_LIMIT("DiscBTOMDL", typeObjectMaxDeserializedLength),
    DISC_ENDPOINT_LIMIT("DiscBDTODAT", deserializedTypeObjectDynamicAllocationThreshold),
    DISC_ENDPOINT_LIMIT("DiscBTOLST", typeObjectSerializationThreshold),
    DISC_ENDPOINT_LIMIT(DISC_BUILTIN_PROPERTY_RTPS_DISCOVERY_OPTIMIZATION, rtpsDiscoveryOptimization),
    DISC_ENDPOINT_LIMIT("DiscBuiltinDataTagListMaxLength", dataTagListMaxLength),
    DISC_ENDPOINT_LIMIT("DiscBuiltinDataTagStringMaxLength", dataTagStringMaxLength),
    DISC_ENDPOINT_LIMIT("DiscLBID", serializationClassId),
};
// clang-format on

#undef DISC_PARTICIPANT_LIMIT
#undef DISC_ENDPOINT_LIMIT

#define DISC_DATA_LIMIT(NAME, FIELD)                                                                                   \
    {                                                                                                                  \
        NAME, #FIELD, offsetof(struct DISCBuiltinEndpointDataLimits, FIELD)                                            \
    }

/* The limits read back, in reading order, with the field name the messages
 * give. */
struct DataLimit {
    const char *property;
    const char *field;
    size_t offset;
};

// clang-format off
const DataLimit kEndpointDataLimits[] = {
    DISC_DATA_LIMIT("DiscBuiltinTopicDataMaxLength", topicDataMaximumLength),
    DISC_DATA_LIMIT("DiscBuiltinTopicGroupDataMaxLength", groupDataMaximumLength),
    DISC_DATA_LIMIT(DISC_BUILTIN_PROPERTY_USER_DATA_MAX_LENGTH, userDataMaximumLength),
    DISC_DATA_LIMIT(DISC_BUILTIN_PROPERTY_PARTITION_MAX_LENGTH, partitionMaximumLength),
    DISC_DATA_LIMIT(DISC_BUILTIN_PROPERTY_MAX_PARTITIONS, maximumPartitions),
    DISC_DATA_LIMIT("DiscBuiltinTypeCodeMaxLength", typeCodeMaximumLength),
    DISC_DATA_LIMIT("DiscBTOMSL", typeObjectMaximumSerializedLength),
    DISC_DATA_LIMIT("DiscBSTODAT", serializedTypeObjectDynamicAllocationThreshold),
    DISC_DATA_LIMIT("DiscBTOMDL", typeObjectMaximumDeserializedLength),
    DISC_DATA_LIMIT("DiscBDTODAT", deserializedTypeObjectDynamicAllocationThreshold),
    DISC_DATA_LIMIT("DiscBTOLST", typeObjectLbSerializationThreshold),
    DISC_DATA_LIMIT(DISC_BUILTIN_PROPERTY_PROPERTY_LIST_MAX_LENGTH, propertyListMaximumLength),
    DISC_DATA_LIMIT(DISC_BUILTIN_PROPERTY_PROPERTY_STRING_MAX_LENGTH, propertyStringMaximumLength),
    DISC_DATA_LIMIT("DiscBuiltinDataTagListMaxLength", dataTagListMaximumLength),
    DISC_DATA_LIMIT("DiscBuiltinDataTagStringMaxLength", dataTagStringMaximumLength),
};
// clang-format on

#undef DISC_DATA_LIMIT

/* A whole signed 32-bit number (base 0), nothing after it. */
bool wholeNumber(const char *text, int32_t *value)
{
    const char *end = nullptr;
    return ORXOsapiUtility_strtolWithBase(text, &end, value, 0, 0) && end != nullptr && *end == '\0';
}

/* 16 x count + strings + 4, saturating at INT32_MAX. */
int32_t serializedListLength(int32_t count, int32_t strings)
{
    const int64_t n = 16 * (int64_t)count + (int64_t)strings + 4;
    return n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : (int32_t)n);
}

const char *const kBuiltinTopicNames[] = {
    "DISCParticipant",       "DISCParticipantProxy",        "DISCParticipantState",   "DISCPublication",
    "DISCSubscription",      "DISCPublicationsSecure",      "DISCSubscriptionSecure", "DISCParticipantBootstrap",
    "DISCParticipantConfig", "DISCParticipantConfigSecure",
};

/* The tables of one list, added in order. */
struct ListShape {
    const LimitProperty *parts[2];
    size_t counts[2];
};

uint32_t shapeCount(const ListShape *shape) { return (uint32_t)(shape->counts[0] + shape->counts[1]); }

uint32_t shapeCapacity(const ListShape *shape)
{
    uint32_t capacity = 0;
    for (int p = 0; p < 2; ++p) {
        for (size_t i = 0; i < shape->counts[p]; ++i) {
            capacity += (uint32_t)strlen(shape->parts[p][i].name) + 1 + kValueRoom;
        }
    }
    return capacity;
}

/* Allocates the string buffer and the element array of the shape, then
 * adds every property with its value from limits. */
bool buildList(struct PRESPropertyQosPolicy *list, const ListShape *shape, const void *limits, const char *method)
{
    struct PRESSequenceProperty *v = &list->value;
    const uint32_t capacity = shapeCapacity(shape);
    if (!ORXOsapiHeap_allocateString(&v->stringArea, capacity)) {
        v->stringArea = nullptr;
        DISCBuiltin_logError(method, ORX_LOG_CREATION_FAILURE_s, "string buffer");
        return false;
    }
    v->stringCapacity = capacity;
    v->stringUsed = 0;
    if (!ORXOsapiHeap_allocateArray(&v->items, shapeCount(shape), struct PRESProperty)) {
        v->items = nullptr;
        DISCBuiltin_logError(method, ORX_LOG_CREATION_FAILURE_s, "property buffer");
        return false;
    }
    v->maximum = shapeCount(shape);
    v->length = 0;
    for (int p = 0; p < 2; ++p) {
        for (size_t i = 0; i < shape->counts[p]; ++i) {
            const LimitProperty *property = &shape->parts[p][i];
            int32_t value = 0;
            memcpy(&value, (const char *)limits + property->offset, sizeof(value));
            if (!PRESPropertyQosPolicy_addPropertyWithType(list, property->name, &value, 0,
                                                           PRES_PROPERTY_VALUE_TYPE_INT32)) {
                DISCBuiltin_logError(method, ORX_LOG_ADD_FAILURE_s, property->name);
                return false;
            }
        }
    }
    return true;
}

} // namespace

int32_t DISCBuiltin_createParticipantProperties(struct PRESPropertyQosPolicy *list,
                                                const struct DISCBuiltinParticipantLimits *limits) ORX_NOEXCEPT
{
    const ListShape shape = {{kParticipantProperties, nullptr},
                             {sizeof(kParticipantProperties) / sizeof(kParticipantProperties[0]), 0}};
    return buildList(list, &shape, limits, __func__) ? 1 : 0;
}

int32_t DISCBuiltin_createEndpointProperties(struct PRESPropertyQosPolicy *list,
                                             const struct DISCBuiltinEndpointLimits *limits,
                                             int32_t endpointKind) ORX_NOEXCEPT
{
    const size_t common = sizeof(kEndpointProperties) / sizeof(kEndpointProperties[0]);
    ListShape shape;
    if (endpointKind == DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION) {
        shape = {{kSubscriptionHead, kEndpointProperties},
                 {sizeof(kSubscriptionHead) / sizeof(kSubscriptionHead[0]), common}};
    } else if (endpointKind == DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION) {
        shape = {{kPublicationHead, kEndpointProperties},
                 {sizeof(kPublicationHead) / sizeof(kPublicationHead[0]), common}};
    } else {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "Unknown endpoint type");
        return 0;
    }
    return buildList(list, &shape, limits, __func__) ? 1 : 0;
}

void DISCBuiltin_deleteProperties(struct PRESPropertyQosPolicy *list) ORX_NOEXCEPT
{
    struct PRESSequenceProperty *v = &list->value;
    if (v->stringArea != nullptr) {
        ORXOsapiHeap_freeString(v->stringArea);
    }
    if (v->items != nullptr) {
        ORXOsapiHeap_freeArray(v->items);
    }
    memset(v, 0, sizeof(*v));
}

int32_t DISCBuiltin_isBuiltinTopicName(const char *name) ORX_NOEXCEPT
{
    if (name == nullptr) {
        return 0;
    }
    for (const char *builtin : kBuiltinTopicNames) {
        if (strcmp(name, builtin) == 0) {
            return 1;
        }
    }
    return 0;
}

struct PRESRtpsContext *DISCBuiltin_createRtpsContext(const struct MIGRtpsGuid *guid,
                                                      const struct PRESTypePluginAttributeList *attributes) ORX_NOEXCEPT
{
    struct PRESRtpsContext *context = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&context, struct PRESRtpsContext)) {
        DISCBuiltin_logError(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct PRESRtpsContext));
        return nullptr;
    }
    context->enableRtpsDiscoveryOptimization = 0;
    context->guidPrefix[0] = guid->hostId;
    context->guidPrefix[1] = guid->appId;
    context->guidPrefix[2] = guid->instanceId;
    context->vendorIdAndProtocolVersion =
        (uint32_t)MIG_RTPS_VENDOR_OWN |
        ((uint32_t)(MIG_RTPS_PROTOCOL_VERSION_MAJOR << 8 | MIG_RTPS_PROTOCOL_VERSION_MINOR) << 16);
    const char *text = attributes != nullptr ? PRESTypePluginAttributeListHelper_getPropertyValue(
                                                   attributes, DISC_BUILTIN_PROPERTY_RTPS_DISCOVERY_OPTIMIZATION)
                                             : nullptr;
    if (text == nullptr) {
        return context;
    }
    /* A whole number only: text after it is refused rather than ignored. */
    if (!wholeNumber(text, &context->enableRtpsDiscoveryOptimization)) {
        DISCBuiltin_logError("DISCBuiltin_initializeRtpsContext", ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss,
                             "EnableRtpsDiscoveryOptimization", text);
        DISCBuiltin_logError(__func__, ORX_LOG_INIT_FAILURE_s, "struct PRESRtpsContext");
        ORXOsapiHeap_freeStructure(context);
        return nullptr;
    }
    return context;
}

void DISCBuiltin_deleteRtpsContext(struct PRESRtpsContext *context) ORX_NOEXCEPT
{
    if (context != nullptr) {
        ORXOsapiHeap_freeStructure(context);
    }
}

int32_t
DISCBuiltinEndpointDataLimits_configureWithProperty(struct DISCBuiltinEndpointDataLimits *limits,
                                                    const struct PRESTypePluginAttributeList *attributes) ORX_NOEXCEPT
{
    const char *text = PRESTypePluginAttributeListHelper_getPropertyValue(attributes, "DiscLBID");
    limits->lbSerializationClassId = -1;
    if (text != nullptr && !wholeNumber(text, &limits->lbSerializationClassId)) {
        DISCBuiltin_logError(__func__, ORX_LOG_GET_FAILURE_s, "lbSerializationClassId");
        return 0;
    }
    if (limits->lbSerializationClassId == -1) {
        limits->lbSerializationClassId = 1;
    }
    for (const DataLimit &limit : kEndpointDataLimits) {
        int32_t value = 0;
        text = PRESTypePluginAttributeListHelper_getPropertyValue(attributes, limit.property);
        if (text != nullptr && !wholeNumber(text, &value)) {
            DISCBuiltin_logError(__func__, ORX_LOG_PARSER_NUMERIC_CONVERSION_FAILURE_ss, limit.field, text);
            return 0;
        }
        memcpy((char *)limits + limit.offset, &value, sizeof(value));
    }
    limits->propertyListMaximumSerializedLength =
        serializedListLength(limits->propertyListMaximumLength, limits->propertyStringMaximumLength);
    limits->dataTagListMaximumSerializedLength =
        serializedListLength(limits->dataTagListMaximumLength, limits->dataTagStringMaximumLength);
    limits->topicAliasMaximumCount = 1;
    limits->typeAliasMaximumCount = 1;
    return 1;
}
