/* The discovery parameters of a local or remote endpoint: what a writer
 * (PRESPsPublicationParameter) or reader (PRESPsSubscriptionParameter)
 * announces, and what the service keeps of a remote one. The records are
 * shared by the service, which builds them from its endpoint records, and
 * by discovery, which serializes and deserializes them (disc/builtin); the
 * functions over them live with their users.
 */
#ifndef pres_common_EndpointParameter_h
#define pres_common_EndpointParameter_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "osapi/utility/Time.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/common/PersistentStorage.h"
#include "pres/common/PoolSequence.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/common/StringSequence.h"

/* Unicast locators an endpoint announces. */
#define DISC_BUILTIN_ENDPOINT_LOCATOR_MAX 16
/* Locators kept per filter; further ones are skipped. */
#define DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX 16
/* Room of the filter name in a locator filter buffer, NUL counted. */
#define PRES_LOCATOR_FILTER_NAME_BOUND 256

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeCode;
struct ORXCdrTypeObject;
struct DISCSharedTypeObject;
struct DDS_XTypes_TypeInformation;

/* One locator filter: its locators and its expression. */
struct PRESLocatorFilter {
    int32_t locatorCount;
    struct ORXNetioLocator locators[DISC_BUILTIN_LOCATOR_FILTER_LOCATORS_MAX];
    uint32_t expressionMaximum; /* bytes, NUL counted */
    uint32_t expressionLength;  /* bytes, NUL counted */
    char *filterExpression;
};

/* The locator filters of a writer. A received value keeps everything in one
 * pool buffer: the filters, a 256-byte area for the name, the expressions. */
struct PRESSequenceLocatorFilterProperty {
    uint32_t maximum; /* filters */
    uint32_t length;  /* filters */
    struct PRESLocatorFilter *filters;
    char *filterName;
    uint32_t bufferMaximum; /* bytes */
    uint32_t bufferLength;  /* bytes used by the expressions */
    char *buffer;
};

struct PRESServiceQosPolicy {
    int32_t kind;
};

struct DISCSecurityProtectionInfo {
    uint32_t bitmask;
    uint32_t pluginBitmask;
};

/* supported and required masks, in this order. */
struct DISCAlgorithmRequirements {
    uint32_t supported;
    uint32_t required;
};

/* Unicast locators with a flag that stays 1 while none was given. */
struct DISCBuiltinEndpointLocatorList {
    int32_t isDefault;
    int32_t count;
    struct ORXNetioLocator locators[DISC_BUILTIN_ENDPOINT_LOCATOR_MAX];
};

/* The members both parameter records start with, in record order. */
struct DISCBuiltinEndpointParameter {
    struct DISCBuiltinEndpointLocatorList unicastLocator;
    char *topic;    /* DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE bytes */
    char *typeName; /* the same */
    uint32_t groupObjectID;
    struct ORXCdrTypeCode *typeCode;                /* none or borrowed */
    struct ORXCdrTypeObject *typeObjectV1;          /* none or made by the pool */
    struct DISCSharedTypeObject *typeObjectV1Entry; /* the pool's shared entry of typeObjectV1, or NULL */
    struct PRESDurabilityQosPolicy durabilityQosPolicy;
    struct PRESReliabilityQosPolicy reliabilityQosPolicy;
    struct PRESLivelinessQosPolicy livelinessQosPolicy;
    int32_t ownershipKind;
    struct PRESPresentationQosPolicy presentationQosPolicy;
    int32_t presentationDrainOnAccess; /* the fourth presentation member */
    struct PRESDestinationOrderQosPolicy destinationOrderQosPolicy;
    struct ORXNtpTime deadlinePeriod;
    struct ORXNtpTime latencyBudget;
    struct PRESSequenceOctet userDataQosPolicy;
    struct PRESSequenceOctet groupDataQosPolicy;
    struct PRESSequenceOctet topicDataQosPolicy;
    struct PRESSequenceString partitionQosPolicy;
    struct PRESPropertyQosPolicy propertyQosPolicy;
    struct PRESDataTagQosPolicy dataTagQosPolicy;
    struct PRESDataRepresentationQosPolicy dataRepresentationQosPolicy;
    struct MIGRtpsGuid virtualGuid;
    struct PRESServiceQosPolicy serviceQosPolicy;
    uint16_t protocolVersion;
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    int32_t unknownMustUnderstand;
    int32_t disablePositiveAcks;
    struct PRESEntityNameQosPolicy entityName;
    struct DISCSecurityProtectionInfo securityProtectionInfo;
    uint32_t orxSecurityAttributes;
    struct DISCAlgorithmRequirements securityAlgorithmInfo;
    struct MIGRtpsGuid relatedEndpointGuid; /* reader (P) or writer (S) */
    struct PRESSequenceString topicAliasNames;
    struct PRESSequenceString typeAliasNames;
    struct DDS_XTypes_TypeInformation *typeInformation; /* none or borrowed */
    uint16_t typeProperties;
};

struct PRESPsPublicationParameter {
    struct DISCBuiltinEndpointParameter common;
    int32_t sendQueueSize;
    int32_t expectsAck;
    int32_t maxSampleSerializedSize;
    int32_t strength;
    struct ORXNtpTime persistence;
    struct PRESDurabilityServiceQosPolicy durabilityServiceQosPolicy;
    struct ORXNtpTime lifespan;
    struct PRESSequenceLocatorFilterProperty locatorFilterQosProperty;
    struct MIGRtpsGuid groupVirtualGuid;
    struct PRESTopicQueryPublicationProperty topicQueryPublicationProperty;
};

struct PRESPsSubscriptionParameter {
    struct DISCBuiltinEndpointParameter common;
    int32_t recvQueueSize;
    struct ORXNetioLocator multicastLocator; /* kind -1: none */
    int32_t expectsInlineQos;
    struct ORXNtpTime minimumSeparation;
    struct PRESContentFilterProperty contentFilterProperty;
    int32_t expectsVirtualHB;
    struct PRESTypeConsistencyEnforcementQosPolicy typeConsistency;
    int64_t _propertyChangeEpoch;
};

ORX_EXTERN_C_END

#endif /* pres_common_EndpointParameter_h */
