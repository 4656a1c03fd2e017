/* The limits the discovery plug-ins hand to the type plug-ins of their
 * builtin endpoints, as name/value properties: building the participant and
 * endpoint property lists (every value the decimal text of a signed 32-bit
 * integer, none propagated) and releasing them; the RTPS context each
 * builtin type plug-in keeps per endpoint; the names of the builtin
 * discovery topics. Nothing here locks: every record is the caller's. */
#ifndef disc_builtin_BuiltinProperties_h
#define disc_builtin_BuiltinProperties_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/PropertyList.h"

/* Endpoint kinds of DISCBuiltin_createEndpointProperties. */
#define DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION 1
#define DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION 2

/* Property names. */
#define DISC_BUILTIN_PROPERTY_USER_DATA_MAX_LENGTH "DiscBuiltinUserDataMaxLength"
#define DISC_BUILTIN_PROPERTY_PROPERTY_LIST_MAX_LENGTH "DiscBuiltinPropertyListMaxLength"
#define DISC_BUILTIN_PROPERTY_PROPERTY_STRING_MAX_LENGTH "DiscBuiltinPropertyStringMaxLength"
/* Read by the participant pools when present (see
 * DISCBuiltinTopicParticipantDataPool::propertyListCountLimit). */
#define DISC_BUILTIN_PROPERTY_PROPERTY_LIST_COUNT_LIMIT "DiscBuiltinPropertyListCountLimit"
#define DISC_BUILTIN_PROPERTY_TRANSPORT_INFO_LIST_MAX_LENGTH "DiscTransportInfoListMaxLength"
#define DISC_BUILTIN_PROPERTY_IDENTITY_TOKEN_LENGTH "DiscIdentityTokenLength"
#define DISC_BUILTIN_PROPERTY_PERMISSIONS_TOKEN_LENGTH "DiscPermissionsTokenLength"
#define DISC_BUILTIN_PROPERTY_MAX_PARTITIONS "DiscBuiltinMaxPartitions"
#define DISC_BUILTIN_PROPERTY_PARTITION_MAX_LENGTH "DiscBuiltinPartitionMaxLength"
#define DISC_BUILTIN_PROPERTY_RTPS_DISCOVERY_OPTIMIZATION "DiscBERDO"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct PRESTypePluginAttributeList;

/* The context of one attached builtin endpoint (a heap structure). */
struct PRESRtpsContext {
    int32_t enableRtpsDiscoveryOptimization;
    uint32_t guidPrefix[3]; /* host, application and instance ids */
    /* Own vendor id in the low 16 bits, protocol version 2.5 (0x0205) in
     * the high 16 bits. */
    uint32_t vendorIdAndProtocolVersion;
};

/* The limits of DISCBuiltin_createParticipantProperties, in property order. */
struct DISCBuiltinParticipantLimits {
    int32_t userDataMaxLength;
    int32_t propertyListMaxLength;
    int32_t propertyStringMaxLength;
    int32_t transportInfoListMaxLength;
    int32_t identityTokenLength;    /* 0 without a token */
    int32_t permissionsTokenLength; /* 0 without a token */
    int32_t maxPartitions;
    int32_t partitionMaxLength;
    int32_t rtpsDiscoveryOptimization;
};

/* list: a policy whose buffers are not allocated yet. Builds the nine
 * participant properties (maximum 9, string capacity 532: each name with its
 * NUL and 32 characters per value; the buffer one character larger). On
 * failure the list keeps what was allocated and added: release it with
 * DISCBuiltin_deleteProperties. */
ORXDllExport int32_t DISCBuiltin_createParticipantProperties(
    struct PRESPropertyQosPolicy *list, const struct DISCBuiltinParticipantLimits *limits) ORX_NOEXCEPT;

/* The limits of DISCBuiltin_createEndpointProperties, in its order. */
struct DISCBuiltinEndpointLimits {
    int32_t serializationClassId;
    int32_t userDataMaxLength;
    int32_t groupDataMaxLength;
    int32_t topicDataMaxLength;
    int32_t partitionMaxLength;
    int32_t contentFilterPropertyMaxLength;
    int32_t typeCodeMaxLength;
    int32_t typeObjectMaxSerializedLength;
    int32_t serializedTypeObjectDynamicAllocationThreshold;
    int32_t typeObjectMaxDeserializedLength;
    int32_t deserializedTypeObjectDynamicAllocationThreshold;
    int32_t typeObjectSerializationThreshold;
    int32_t propertyListMaxLength;
    int32_t propertyStringMaxLength;
    int32_t dataTagListMaxLength;
    int32_t dataTagStringMaxLength;
    int32_t maxPartitions;
    int32_t locatorFilterSeqMaxLength;
    int32_t locatorFilterExpressionMaxLength;
    int32_t rtpsDiscoveryOptimization;
};

/* Builds the subscription list (kind 1: 18 properties, the content-filter
 * length first) or the publication list (kind 2: 19 properties, the two
 * locator-filter lengths first); both end with "DiscLBID". Another kind
 * fails before anything is allocated. Failure as above. */
int32_t DISCBuiltin_createEndpointProperties(struct PRESPropertyQosPolicy *list,
                                             const struct DISCBuiltinEndpointLimits *limits,
                                             int32_t endpointKind) ORX_NOEXCEPT;
/* The limits of one builtin publication or subscription endpoint, read back
 * from the attributes its discovery plug-in gave it (the endpoint data pool
 * sizes its pools from them). */
struct DISCBuiltinEndpointDataLimits {
    int32_t lbSerializationClassId; /* "DiscLBID"; absent or -1: 1 */
    int32_t propertyListMaximumLength;
    int32_t propertyStringMaximumLength;
    int32_t propertyListMaximumSerializedLength; /* 16 x list + string + 4 */
    int32_t dataTagListMaximumLength;
    int32_t dataTagStringMaximumLength;
    int32_t dataTagListMaximumSerializedLength; /* 16 x list + string + 4 */
    int32_t userDataMaximumLength;
    int32_t groupDataMaximumLength;
    int32_t topicDataMaximumLength;
    int32_t maximumPartitions;
    int32_t partitionMaximumLength;
    int32_t typeCodeMaximumLength;
    int32_t typeObjectMaximumSerializedLength;
    int32_t serializedTypeObjectDynamicAllocationThreshold;
    int32_t typeObjectMaximumDeserializedLength;
    int32_t deserializedTypeObjectDynamicAllocationThreshold;
    int32_t typeObjectLbSerializationThreshold;
    int32_t topicAliasMaximumCount; /* 1 */
    int32_t typeAliasMaximumCount;  /* 1 */
};

/* Reads every limit from the first attribute of its exact name (absent: 0,
 * "DiscLBID" 1) as a whole signed 32-bit number (decimal, 0x hexadecimal or
 * leading-0 octal, nothing after it), then derives the serialized lengths
 * (saturating at 2^31 - 1) and sets both alias counts to 1. The first value
 * that is not such a number fails, leaving the limits read before it. */
int32_t
DISCBuiltinEndpointDataLimits_configureWithProperty(struct DISCBuiltinEndpointDataLimits *limits,
                                                    const struct PRESTypePluginAttributeList *attributes) ORX_NOEXCEPT;

/* Frees what the two builders allocated; the counts become 0. */
ORXDllExport void DISCBuiltin_deleteProperties(struct PRESPropertyQosPolicy *list) ORX_NOEXCEPT;

/* 1 when name is, byte for byte, one of the builtin discovery topics. */
ORXDllExport int32_t DISCBuiltin_isBuiltinTopicName(const char *name) ORX_NOEXCEPT;

/* A new context for guid's prefix, its optimisation setting read from the
 * "DiscBERDO" attribute (absent or without value: 0). A value that is not a
 * whole signed 32-bit number (decimal, 0x hexadecimal or leading-0 octal,
 * nothing after it) fails: null. */
struct PRESRtpsContext *
DISCBuiltin_createRtpsContext(const struct MIGRtpsGuid *guid,
                              const struct PRESTypePluginAttributeList *attributes) ORX_NOEXCEPT;
void DISCBuiltin_deleteRtpsContext(struct PRESRtpsContext *context) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_BuiltinProperties_h */
