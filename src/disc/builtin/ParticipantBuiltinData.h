/* The sample of the participant discovery topics: the participant GUID (the
 * key) and a pointer to the participant's data record. Here: the data
 * record as discovery carries it, the pool set a builtin participant
 * endpoint takes its sample buffers from (limits read from the endpoint's
 * properties), the samples an application makes and frees, and the copies
 * of the bootstrap, config, common and protocol groups of the data.
 *
 * Every function works on the caller's records only and takes no lock.
 */
#ifndef disc_builtin_ParticipantBuiltinData_h
#define disc_builtin_ParticipantBuiltinData_h

#include <stdint.h>

#include "disc/builtin/DataHolderParameters.h"
#include "disc/builtin/QosParameters.h"
#include "disc/builtin/SecurityParameters.h"
#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "osapi/utility/Time.h"
#include "pres/common/PoolSequence.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/common/StringSequence.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* Slots of the locator lists: unicast lists 16, multicast lists 4. */
#define DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX 16
#define DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX 4
/* Bytes of a domain tag, participant name and role name buffer (NUL
 * included); bytes of an identity or permissions token buffer. */
#define DISC_BUILTIN_PARTICIPANT_NAME_BUFFER_SIZE 256
#define DISC_BUILTIN_PARTICIPANT_TOKEN_BUFFER_SIZE 512

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKFastBufferPoolGrowthProperty;
struct PRESTypePluginPool;
struct PRESTypePluginAttributeList;
struct ORXCdrStream;

struct DISCParticipantUnicastLocatorList {
    uint32_t count;
    struct ORXNetioLocator locators[DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX];
};

struct DISCParticipantMulticastLocatorList {
    uint32_t count;
    struct ORXNetioLocator locators[DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX];
};

struct PRESParticipantSecurityTokens {
    struct DISCBuiltinDataHolder identityToken;
    struct DISCBuiltinDataHolder permissionsToken;
};

struct PRESParticipantSecurityVendorInfo {
    uint32_t bitmask;
    uint32_t nonDerivedBitmask;
};

/* The participant data discovery reads and writes. */
struct PRESParticipantParameter {
    uint16_t protocolVersion; /* major version in the high byte */
    uint16_t vendorId;
    struct ORXNtpTime leaseDuration;
    struct PRESProductVersion productVersion;
    uint32_t builtinEndpointMask;
    uint32_t builtinEndpointExMask;
    uint32_t builtinEndpointQos;
    int32_t domainId; /* -1: unknown */
    char *domainTag;  /* null: none */
    struct PRESTransportInfoSeq transportInfo;
    struct ORXNtpTime reachabilityLeaseDuration;
    uint32_t vendorBuiltinEndpointMask;
    struct PRESParticipantSecurityTokens securityTokens;
    struct DISCSecurityProtectionInfo securityProtectionInfo;
    struct PRESParticipantSecurityVendorInfo securityVendorProtectionInfo;
    struct PRESServiceQosPolicy serviceQosPolicy;
    struct PRESParticipantSecurityAlgorithmInfo securityAlgorithmInfo;
    struct DISCParticipantUnicastLocatorList metatrafficUnicastLocators;
    struct DISCParticipantMulticastLocatorList metatrafficMulticastLocators;
    struct DISCParticipantUnicastLocatorList defaultUnicastLocators;
    struct DISCParticipantMulticastLocatorList defaultMulticastLocators;
    struct PRESSequenceOctet userData;
    struct PRESPropertyQosPolicy property;
    struct PRESEntityNameQosPolicy entityName;
    struct PRESSequenceString partition; /* names separated by ',', NUL counted */
    /* ---- Remote participant records (RemoteParticipantParameterCopy.h) ---- */
    /* The sequence number of the announcement this data came in (not on
     * the wire as a parameter: the receiving reader sets it). */
    struct VRAKSequenceNumber lastSn;
    /* ---- end ---- */
};

/* The sample. Every creator zeroes it whole. */
struct DISCBuiltinTopicParticipantData {
    struct MIGRtpsGuid key;
    void *sampleHash;         /* set by the discovery plug-in that received it */
    void *sampleSecurityInfo; /* the same */
    struct PRESParticipantParameter *parameter;
    int32_t bootstrapOnly; /* 1: only the bootstrap data */
};

/* The pools and limits of one builtin participant endpoint. A pool that a
 * limit switches off stays null. */
struct DISCBuiltinTopicParticipantDataPool {
    struct PRESTypePluginPool *typePluginPool; /* the sample pool's record */
    struct VRAKFastBufferPool *parameterPool;
    struct VRAKFastBufferPool *userDataPool;
    struct VRAKFastBufferPool *propertyPool;
    struct VRAKFastBufferPool *participantNamePool;
    struct VRAKFastBufferPool *domainTagPool;
    struct VRAKFastBufferPool *transportInfoPool;
    struct VRAKFastBufferPool *identityTokenPool;
    struct VRAKFastBufferPool *permissionsTokenPool;
    struct VRAKFastBufferPool *partitionPool;
    int32_t propertyListMaximumLength;
    int32_t propertyStringMaximumLength;
    int32_t userDataMaximumLength;
    /* 16 x list + string + 4 when the list limit is above 0, else 0;
     * saturates at 2^31 - 1. */
    int32_t propertyListMaximumSerializedLength;
    int32_t transportInfoListMaximumLength;
    uint32_t identityTokenLength;
    uint32_t permissionsTokenLength;
    int32_t maximumPartitions;
    int32_t partitionMaximumLength;
    /* "DiscBuiltinPropertyListCountLimit": the most properties a remote
     * participant may announce; an announcement with more is refused whole
     * (0: 256; never below propertyListMaximumLength). */
    int32_t propertyListCountLimit;
};

/* ---- Pool set ---------------------------------------------------------------- */

/* Reads the limits from the endpoint's attributes (all start at 0; absent or
 * without value: 0). A value that is not a whole number (decimal, 0x
 * hexadecimal or leading-0 octal, nothing after it) fails, logged, leaving
 * the limits read before it. */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPool_setupPoolProperty(
    struct DISCBuiltinTopicParticipantDataPool *pools,
    const struct PRESTypePluginAttributeList *attributes) ORX_NOEXCEPT;
/* The parameter pool, and the partition pool when its limit is above 0. A
 * failure deletes the pools this call made. */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPool_initializeCommonPools(
    struct DISCBuiltinTopicParticipantDataPool *pools,
    const struct VRAKFastBufferPoolGrowthProperty *growth) ORX_NOEXCEPT;
/* Domain tag, transport info, identity and permissions token pools. A
 * failure leaves the pools made so far (finalizeAllPools deletes them). */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPool_initializeBootstrapPoolsOnly(
    struct DISCBuiltinTopicParticipantDataPool *pools,
    const struct VRAKFastBufferPoolGrowthProperty *growth) ORX_NOEXCEPT;
/* User data, participant name and property pools; failure as above. The
 * property pool's buffers hold the element array (our element size) and
 * then the string area. The name pool has twice the buffers of growth (a
 * sample takes a name and a role name), all made at once when bounded:
 * names are read without growing the pool. */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPool_initializeConfigPoolsOnly(
    struct DISCBuiltinTopicParticipantDataPool *pools,
    const struct VRAKFastBufferPoolGrowthProperty *growth) ORX_NOEXCEPT;
/* Common, bootstrap, config in this order; a failure leaves the pools of
 * the earlier steps. */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPool_initializeAllPools(
    struct DISCBuiltinTopicParticipantDataPool *pools,
    const struct VRAKFastBufferPoolGrowthProperty *growth) ORX_NOEXCEPT;
/* Delete the pools that exist and clear their fields. */
ORXDllExport void
DISCBuiltinTopicParticipantDataPool_finalizeAllPools(struct DISCBuiltinTopicParticipantDataPool *pools) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltinTopicParticipantDataPool_finalizeBootstrapPools(
    struct DISCBuiltinTopicParticipantDataPool *pools) ORX_NOEXCEPT;

/* A zeroed parameter buffer from the parameter pool; null (logged) when the
 * pool has none left or does not exist. */
ORXDllExport struct PRESParticipantParameter *
DISCBuiltinTopicParticipantDataPool_getParameter(struct DISCBuiltinTopicParticipantDataPool *pools) ORX_NOEXCEPT;
/* Gives every buffer the parameter holds back to its pool and clears its
 * pointer (with the sequence's maximum and length): domain tag, transport
 * info, user data, properties, partition, name and role name, identity
 * and permissions tokens; then the parameter itself. Safe on a parameter
 * that holds only some buffers; null allowed. */
ORXDllExport void
DISCBuiltinTopicParticipantDataPool_returnParameter(struct DISCBuiltinTopicParticipantDataPool *pools,
                                                    struct PRESParticipantParameter *parameter) ORX_NOEXCEPT;

/* Lays the parameter's partition record over buffer, the caller's storage
 * of at least PRES_PARTICIPANT_PARTITION_TEXT_MAX (256) bytes: the empty
 * text, maximum 256, length 0 (PRESPartitionString_setBuffer). The record
 * does not own the buffer: clear the record before the parameter's
 * buffers go back to their pools (returnParameter). */
ORXDllExport void PRESParticipantParameter_setPartitionBuffer(struct PRESParticipantParameter *parameter,
                                                              char *buffer) ORX_NOEXCEPT;

/* ---- Samples ------------------------------------------------------------------ */

/* A zeroed heap record without parameter, or null. */
ORXDllExport struct DISCBuiltinTopicParticipantData *
DISCBuiltinTopicParticipantDataPluginSupport_createData(void) ORX_NOEXCEPT;
/* Frees the record only (not its parameter); null allowed. */
ORXDllExport void
DISCBuiltinTopicParticipantDataPluginSupport_destroyData(struct DISCBuiltinTopicParticipantData *sample) ORX_NOEXCEPT;
/* Zeroes the record; with allocateParameter a zeroed heap parameter whose
 * domain id is -1 (unknown) and whose reachability lease is infinite. */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPluginSupport_initializeDataEx(
    struct DISCBuiltinTopicParticipantData *sample, int32_t allocateParameter) ORX_NOEXCEPT;
/* With freeParameter: frees the parameter record (not the buffers attached
 * to it) and clears the pointer. */
ORXDllExport void
DISCBuiltinTopicParticipantDataPluginSupport_finalizeDataEx(struct DISCBuiltinTopicParticipantData *sample,
                                                            int32_t freeParameter) ORX_NOEXCEPT;

/* ---- Copies --------------------------------------------------------------------- */
/* Into a destination whose buffers are large enough; no pool buffer is
 * taken. A failure stops at the failing member and leaves the destination
 * copied up to it. */

/* Key, metatraffic locators (more than 16 unicast or 4 multicast: 0,
 * silently), with includeDefaultUnicast the default unicast locators (more
 * than 16: 0, logged), the partition, the vendor builtin endpoint mask and
 * lastSn (the announcement's sequence number travels with every copy, so
 * a record filled from a copied sample stores the right one).
 * The partition needs a destination maximum of at least the source length
 * (which counts the final NUL). Locators are copied without host name. */
ORXDllExport int32_t DISCBuiltinTopicParticipantCommonDataPlugin_copy(struct DISCBuiltinTopicParticipantData *dst,
                                                                      const struct DISCBuiltinTopicParticipantData *src,
                                                                      int32_t includeDefaultUnicast) ORX_NOEXCEPT;
/* Domain id, domain tag (stored in the destination's property list; the
 * tag pointer is null when it could not be stored, and the copy goes on),
 * product version, lease, transport info, service kind, security info, the
 * identity token's class id (when the destination has a class-id buffer)
 * and the algorithm masks. */
ORXDllExport int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_copyBootstrapOnly(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT;
/* Names, properties (a source without properties leaves the destination's
 * list), default multicast locators (more than 4: 0, logged), the endpoint
 * masks, the reachability lease and the user data. */
ORXDllExport int32_t DISCBuiltinTopicParticipantConfigDataPlugin_copyConfigOnly(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltinTopicParticipantDataPlugin_copyProtocolAndVendor(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT;

/* The three views' copies: bootstrap (common, with default unicast only
 * when hasRtpsInitialPeer, then bootstrap); config (common with default
 * unicast, config); full (common with default unicast, config, protocol
 * and vendor, bootstrap). */
ORXDllExport int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_copySample(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src,
    int32_t hasRtpsInitialPeer) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantConfigDataPlugin_copySample(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPlugin_copySample(
    struct DISCBuiltinTopicParticipantData *dst, const struct DISCBuiltinTopicParticipantData *src) ORX_NOEXCEPT;

/* ---- Comparison ------------------------------------------------------------------ */

/* Negative, 0 or positive (only the sign counts); the key is not compared.
 * Order: domain id, protocol version, vendor id; names, properties,
 * (with locators) default unicast, default multicast locators, endpoint
 * masks, reachability lease, user data (length, then octets); domain id,
 * domain tag (none as empty), product version, lease, transport info
 * (length, then entries), service kind, security info (each mask counts
 * only when one of the two has bit 31 set), the tokens (class id, then
 * each property and binary property), the algorithm masks; (with
 * locators) metatraffic unicast, metatraffic multicast, partition (longer
 * first, then bytes), vendor builtin endpoint mask. A missing sample or
 * parameter compares before any other. lastSn takes no part: it numbers
 * the announcement, not what is announced, so two announcements of the
 * same data compare equal and a periodic re-announcement is no change. The
 * builtin endpoint QoS compares without its "received" bit, which the
 * reader sets and the writer never sends. */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPluginSupport_compare(
    const struct DISCBuiltinTopicParticipantData *a, const struct DISCBuiltinTopicParticipantData *b) ORX_NOEXCEPT;
/* The same without the two unicast lists; both multicast lists count. */
ORXDllExport int32_t DISCBuiltinTopicParticipantDataPluginSupport_compare_without_locators(
    const struct DISCBuiltinTopicParticipantData *a, const struct DISCBuiltinTopicParticipantData *b) ORX_NOEXCEPT;

/* ---- Maximum serialized size --------------------------------------------------- */
/* Bytes a bootstrap, config or full participant list can take at
 * currentAlignment, from the pool set's limits (partitions, transport
 * infos, tokens, properties, user data; negative limits count as 0), the
 * encapsulation header counted when includeEncapsulation is set. The
 * bootstrap view counts 16 default unicast locators only when the
 * participant has an RTPS initial peer. Saturates at 2^32 - 1 instead of
 * wrapping, so a bound never comes out smaller than a sample. */
ORXDllExport uint32_t DISCBuiltinTopicParticipantBootstrapData_getMaxSerializedSize(
    const struct DISCBuiltinTopicParticipantDataPool *pools, int32_t hasRtpsInitialPeer, int32_t includeEncapsulation,
    uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCBuiltinTopicParticipantConfigData_getMaxSerializedSize(
    const struct DISCBuiltinTopicParticipantDataPool *pools, int32_t includeEncapsulation,
    uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCBuiltinTopicParticipantData_getMaxSerializedSize(
    const struct DISCBuiltinTopicParticipantDataPool *pools, int32_t includeEncapsulation,
    uint32_t currentAlignment) ORX_NOEXCEPT;

/* ---- Key ------------------------------------------------------------------------- */
/* The key hash: the 16 octets of the key, each of its four words most
 * significant byte first; length 16. The signatures are those of the type
 * plug-in slots (endpoint data and encapsulation id unused). */
ORXDllExport int32_t DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash(
    void *endpointData, struct MIGRtpsKeyHash *keyHash, const void *sample, uint16_t encapsulationId) ORX_NOEXCEPT;
/* Bytes of a key list from currentAlignment: the GUID parameter (4 + 16)
 * and the sentinel (4) from the alignment rounded up to 4; with
 * includeEncapsulation counted from 0 plus the encapsulation header. */
ORXDllExport uint32_t DISCBuiltinTopicParticipantCommonDataPlugin_getSerializedKeyMaxSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment) ORX_NOEXCEPT;

/* Writes the participant GUID parameter (0x0050, the key's four words most
 * significant byte first). A parameter that does not fit fails, logged,
 * with the stream where the parameter began. */
ORXDllExport int32_t DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyParameter(
    struct ORXCdrStream *stream, const struct MIGRtpsGuid *key) ORX_NOEXCEPT;
/* The key list: the GUID parameter and the sentinel; on failure the
 * stream is back where the list began. */
ORXDllExport int32_t DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyList(
    struct ORXCdrStream *stream, const struct DISCBuiltinTopicParticipantData *sample) ORX_NOEXCEPT;
/* Reads a key list into the sample's key (zero before the list is read):
 * only the GUID parameter (16 octets or more, the first 16 read; with or
 * without the must-understand bit) and the sentinel are accepted; any other
 * parameter, a short GUID value or a malformed list fails, with the stream
 * back where the list began. A vendor-specific id with the GUID's low bits
 * (0x8050) is another parameter and fails the list (it was taken for the
 * GUID). */
ORXDllExport int32_t DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(
    struct ORXCdrStream *stream, struct DISCBuiltinTopicParticipantData *sample) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_ParticipantBuiltinData_h */
