/* The two records that the public API library fills and hands to a new
 * participant: the security block and the participant property record.
 * Both cross the boundary between the two libraries, so they are defined
 * once, here, and the offsets both sides rely on are checked at compile
 * time. The API library's test stand-in (tests/support/ZephcStandIn.h)
 * includes this header too.
 *
 * Pure data: no operation here touches shared state except
 * PRESParticipantProperty_initializeDefault, which only writes its argument.
 */
#ifndef pres_participant_ParticipantProperty_h
#define pres_participant_ParticipantProperty_h

#include <stddef.h>
#include <stdint.h>

#include "commend/activeFacade/ActiveFacade.h"
#include "log/Export.h"
#include "netio/common/Locator.h"
#include "osapi/utility/Time.h"
#include "pres/common/PoolSequence.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/common/StringSequence.h"
#include "pres/participant/LocatorQosPolicy.h"

/* Longest type-request filter the participant keeps (characters). */
#define PRES_PARTICIPANT_REQUEST_TYPES_FILTER_MAX 255
/* Capacity of a partition text (bytes, its NUL counted): the buffer a
 * caller hands to the setPartitionBuffer operations, and the text the
 * participant compares with. */
#define PRES_PARTICIPANT_PARTITION_TEXT_MAX 256

ORX_EXTERN_C_BEGIN

struct PRESSecurityPluginSuite;

/* The 160-byte security block. Members that only the remote-participant
 * and service code read are kept as reserved words at their offsets. */
struct PRESParticipantSecurity {
    const struct PRESSecurityPluginSuite *pluginSuite; /* 0 */
    void *localCryptoHandle;                           /* 8 */
    void *localIdentityHandle;                         /* 16 */
    void *localPermissionsHandle;                      /* 24 */
    int32_t allowUnauthenticatedParticipants;          /* 32 */
    int32_t attributeWords[3];                         /* 36: read by the remote-participant code */
    /* 48: 0x8 asks for the local credential thread; 0x10 lets messages of
     * participants without crypto handle be decoded; 0x8 in the key-revision
     * sense as well (key revisions enabled). */
    uint32_t attributes;
    /* 52: handed to the plug-in with the attribute query of a user
     * endpoint (EndpointSecurityAttributes.h). */
    uint32_t userEndpointWord;
    /* 56: 1 lets a discovery sample without signature from a participant
     * that never signed be processed (RemoteParticipantSignedData.h). */
    int32_t acceptUnsignedDiscoveryUpdates;
    uint32_t reserved60[11];                 /* 60 */
    uint32_t identityStatusCheckMode;        /* 104: 3 disables the status-token check */
    uint32_t reserved108[2];                 /* 108 */
    uint32_t latestKeyRevision;              /* 116 */
    uint32_t reserved120[2];                 /* 120 */
    void *keyRevisionMessage;                /* 128 */
    void *identityCredentialTokenMessage;    /* 136 */
    void *identityStatusTokenMessage;        /* 144 */
    void *permissionsCredentialTokenMessage; /* 152 */
};

#define PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION 0x8u
#define PRES_PARTICIPANT_SECURITY_ATTRIBUTE_DECODE_WITHOUT_CRYPTO_HANDLE 0x10u

/* A security token: class id, then its two property sequences. The first
 * member is the class id. */
struct PRESBinaryProperty;
struct PRESSequenceBinaryProperty {
    uint32_t maximum;
    uint32_t length;
    struct PRESBinaryProperty *items;
};
struct PRESParticipantSecurityToken {
    char *classId; /* null: no token */
    struct PRESSequenceProperty properties;
    struct PRESSequenceBinaryProperty binaryProperties;
};

/* The growth and hashing of one table: initial, maximal (-1 unlimited) and
 * increment records (the first three members are also the growth of the
 * table's pools), then the hash bucket count. */
struct PRESParticipantTableProperty {
    int32_t initial;
    int32_t maximal;
    int32_t increment;
    int32_t bucketCount;
};

/* The property record, as far as the core reads it, plus the policies of
 * the API library that the core only copies (apiPolicies). */
struct PRESParticipantProperty {
    int32_t passiveFacade;
    uint16_t protocolVersion; /* major in the high byte */
    uint16_t vendorId;        /* MIG_RTPS_VENDOR_OWN by default */
    struct PRESProductVersion productVersion;
    uint32_t builtinEndpointMask;
    uint32_t builtinEndpointExtMask;
    uint32_t builtinEndpointQosMask;
    int32_t domainId;
    const char *domainTag; /* null reads as "" */
    struct PRESTransportInfoSeq transportInfoList;
    uint32_t vendorBuiltinEndpointMask;
    struct PRESParticipantSecurityToken identityToken;
    struct PRESParticipantSecurityToken permissionsToken;
    int32_t serviceKind;
    struct PRESLocatorQosPolicy builtinUnicastLocators;            /* list A */
    struct PRESMulticastLocatorQosPolicy builtinMulticastLocators; /* list B */
    struct PRESLocatorQosPolicy defaultUnicastLocators;            /* list C */
    struct PRESMulticastLocatorQosPolicy defaultMulticastLocators; /* list D */
    struct PRESSequenceOctet userData;
    struct PRESSequenceProperty propertyList;
    char *participantName;
    char *participantRoleName;
    struct PRESSequenceString partition;
    int32_t remoteParticipantLivelinessCheck;
    struct ORXNtpTime remoteParticipantLivelinessCheckPeriod;
    struct COMMENDActiveFacadeProperty facadeProperty;
    int32_t autoenableCreatedEntities;
    /* The twelve table properties, in this order. */
    struct PRESParticipantTableProperty stringTable;
    struct PRESParticipantTableProperty flowControllerTable;
    struct PRESParticipantTableProperty typeObjectTable; /* also typeObjectV2 */
    struct PRESParticipantTableProperty localTypeTable;
    struct PRESParticipantTableProperty localTopicTable; /* also topicSemaphore */
    struct PRESParticipantTableProperty topicTypeTable;
    struct PRESParticipantTableProperty contentFilteredTopicTable; /* also contentFilteredGroup */
    struct PRESParticipantTableProperty contentFilterTypeTable;
    struct PRESParticipantTableProperty remoteParticipantTable; /* also pending authentication */
    struct PRESParticipantTableProperty remoteParticipantSecurityTable;
    struct PRESParticipantTableProperty ignoredEntityTable; /* also locatorRemoteParticipant */
    struct PRESParticipantTableProperty ignoredLocatorTable;
    int32_t participantUserDataMax;
    int32_t topicDataMax;
    int32_t participantUserObjectSize;
    int32_t participantUserObjectAlignment;
    int32_t flowControllerUserObjectSize;
    int32_t flowControllerUserObjectAlignment;
    int32_t topicUserObjectSize;
    int32_t topicUserObjectAlignment;
    int32_t contentFilteredTopicUserObjectSize;
    int32_t contentFilteredTopicUserObjectAlignment;
    int32_t typeCodeMaxSerializedLength;
    int32_t typeObjectMaxSerializedLength;
    int32_t serializedTypeObjectDynamicAllocationThreshold;
    int32_t typeObjectMaxDeserializedLength;
    int32_t deserializedTypeObjectDynamicAllocationThreshold;
    int32_t contentFilterPropertyMaxLength;
    int32_t remoteParticipantPropertyListMaxLength;
    int32_t remoteParticipantPropertyStringMaxLength;
    int32_t transportInfoListMaxLength;
    int32_t securityPluginsLoaded;
    uint32_t builtinEndpointsToAdd;
    int32_t use530ShmemLocatorMatching;
    int32_t maxPartitionCumulativeCharacters;
    int32_t defaultPartitionMatchAll;
    int32_t allowNoPartition;
    uint32_t compatibilityWord;
    const char *requestTypesFilter; /* at most 255 characters */
    /* Policies of the API library that the core copies without reading. */
    uint8_t apiPolicies[256];
    /* ---- ignored remote participants ---- */
    /* 1: every assertion of an ignored participant moves its entry to the
     * back of the participant's ignoredEntityList (least recently seen
     * first, replaced first); 0: entries keep their insertion order. */
    int32_t ignoredEntityReplacementPolicy;
    /* ---- end ---- */
    /* How long a remote participant's pings may stay away before it is
     * told that they no longer reach a locator of ours (the reachability
     * lease announced in the own participant data). Infinite by default;
     * zero is announced as infinite (never told). */
    struct ORXNtpTime reachabilityLeaseDuration;
};

/* Fills every member with its default: active facade, protocol 0x0205, this
 * system's vendor id, the table growths, pool sizes and type-object lengths
 * of the participant, liveliness check on every 100 s, autoenable 1,
 * builtinEndpointsToAdd 3, an infinite reachability lease; everything else zero, empty or null, and the
 * locator lists empty (count 0, every locator of kind -1). */
ORXDllExport void PRESParticipantProperty_initializeDefault(struct PRESParticipantProperty *property) ORX_NOEXCEPT;

/* Lays a partition record over buffer, the caller's storage of at least
 * PRES_PARTICIPANT_PARTITION_TEXT_MAX bytes: the empty text, maximum
 * PRES_PARTICIPANT_PARTITION_TEXT_MAX, length 0. A null buffer gives the
 * empty record without storage (maximum 0), so nothing is ever written
 * through it. The record does not own the buffer. */
ORXDllExport void PRESPartitionString_setBuffer(struct PRESSequenceString *partition, char *buffer) ORX_NOEXCEPT;
/* PRESPartitionString_setBuffer on the property's partition record. */
ORXDllExport void PRESParticipantProperty_setPartitionBuffer(struct PRESParticipantProperty *property,
                                                             char *buffer) ORX_NOEXCEPT;

/* Frees the host names the property's four locator lists own (every
 * entry, counted or not) and leaves them null; the lists keep their
 * counts and addresses. Repeatable. */
ORXDllExport void PRESParticipantProperty_finalizeLocators(struct PRESParticipantProperty *property) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifndef __cplusplus
#define static_assert _Static_assert
#endif
static_assert(sizeof(struct PRESParticipantSecurity) == 160, "the security block is 160 bytes");
static_assert(offsetof(struct PRESParticipantSecurity, localCryptoHandle) == 8, "crypto handle at 8");
static_assert(offsetof(struct PRESParticipantSecurity, localIdentityHandle) == 16, "identity handle at 16");
static_assert(offsetof(struct PRESParticipantSecurity, localPermissionsHandle) == 24, "permissions handle at 24");
static_assert(offsetof(struct PRESParticipantSecurity, allowUnauthenticatedParticipants) == 32, "flag at 32");
static_assert(offsetof(struct PRESParticipantSecurity, attributes) == 48, "attribute word at 48");
static_assert(offsetof(struct PRESParticipantSecurity, acceptUnsignedDiscoveryUpdates) == 56, "flag at 56");
static_assert(offsetof(struct PRESParticipantSecurity, identityStatusCheckMode) == 104, "check mode at 104");
static_assert(offsetof(struct PRESParticipantSecurity, identityStatusCheckMode) == 104, "check mode at 104");
static_assert(offsetof(struct PRESParticipantSecurity, latestKeyRevision) == 116, "key revision at 116");
static_assert(offsetof(struct PRESParticipantSecurity, keyRevisionMessage) == 128, "message at 128");
static_assert(offsetof(struct PRESParticipantSecurity, identityCredentialTokenMessage) == 136, "token at 136");
static_assert(offsetof(struct PRESParticipantSecurity, identityStatusTokenMessage) == 144, "token at 144");
static_assert(offsetof(struct PRESParticipantSecurity, permissionsCredentialTokenMessage) == 152, "token at 152");
static_assert(offsetof(struct PRESParticipantProperty, passiveFacade) == 0, "the property begins with passiveFacade");
static_assert(offsetof(struct PRESParticipantSecurityToken, classId) == 0, "a token begins with its class id");
static_assert(sizeof(struct PRESParticipantTableProperty) == 16, "a table property is four ints");
static_assert(offsetof(struct PRESParticipantProperty, ignoredLocatorTable) -
                      offsetof(struct PRESParticipantProperty, stringTable) ==
                  11 * 16,
              "the twelve table properties lie back to back");
static_assert(offsetof(struct PRESParticipantProperty, protocolVersion) == 4 &&
                  offsetof(struct PRESParticipantProperty, vendorId) == 6 &&
                  offsetof(struct PRESParticipantProperty, productVersion) == 8,
              "the wire values lead the record");

#endif /* pres_participant_ParticipantProperty_h */
