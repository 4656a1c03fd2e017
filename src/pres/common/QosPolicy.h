/* QoS policy records of the presentation layer with their comparison, copy
 * and conversion functions; data-representation and compression names;
 * the security attribute masks; 16-octet GUIDs; the automatic sample
 * identity; the process-wide RPC compliance mask; a checked 64-bit sum.
 *
 * Comparisons look at the members in the order listed, the first difference
 * decides: 1 when the first argument is greater, -1 when it is smaller, 0
 * when all compared members are equal; members marked "difference" give
 * first minus second instead. A time compares its signed seconds, then its
 * unsigned fraction. Everything is pure computation on caller records
 * except the RPC compliance mask, a plain global set before entities exist.
 */
#ifndef pres_common_QosPolicy_h
#define pres_common_QosPolicy_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "pres/common/PersistentStorage.h"
#include "pres/common/ReturnCode.h"

/* Data-representation ids, compression-id bits and the OS layer's plug-ins. */
#define PRES_DATA_REPRESENTATION_XCDR 0
#define PRES_DATA_REPRESENTATION_XML 1
#define PRES_DATA_REPRESENTATION_XCDR2 2
#define PRES_DATA_REPRESENTATION_MAX 4
#define PRES_COMPRESSION_ID_ZLIB 0x1u
#define PRES_COMPRESSION_ID_BZIP2 0x2u
#define PRES_COMPRESSION_ID_LZ4 0x4u
#define PRES_COMPRESSION_LEVEL_DEFAULT 10
#define PRES_COMPRESSION_THRESHOLD_DEFAULT 8192
/* Room the name-writing functions need (40 characters and the NUL). */
#define PRES_QOS_STRING_BUFFER_SIZE 41

#define PRES_OCTET_GUID_LENGTH 16

/* Security attribute masks: the standard endpoint mask's bits and kinds. */
#define PRES_ENDPOINT_SECURITY_ATTRIBUTES_VALID 0x80000000u
#define PRES_SECURITY_ENDPOINT_KIND_READER 1
#define PRES_SECURITY_ENDPOINT_KIND_WRITER 2

#define PRES_RPC_COMPLIANCE_MASK_VARIABLE "ZEPH_RCP_COMPLIANCE_MASK"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;

struct PRESSequenceOctet {
    uint32_t maximum; /* bytes buffer holds */
    uint32_t length;  /* bytes in use */
    uint8_t *buffer;
};

struct PRESResourceLimitsQosPolicy {
    int32_t maxSamples;
    int32_t maxInstances;
    int32_t maxSamplesPerInstance;
    int32_t initialSamples;
    int32_t initialInstances;
    int32_t instanceHashBuckets;
    int32_t maxSamplesPerRemoteWriter;
    int32_t maxRemoteWriters;
};

struct PRESReliabilityQosPolicy {
    int32_t kind;
    struct ORXNtpTime maxBlockingTime;
    int32_t acknowledgmentKind;
    int32_t instanceStateConsistencyKind;
    int32_t maxSendWindowSize; /* not compared */
    int32_t minSendWindowSize;
    /* 1: a writer that matches only readers asking for its own kind (the
     * publication announcement's exact-kind-match flag); not compared. */
    int32_t exactKindMatch;
};

struct PRESDestinationOrderQosPolicy {
    int32_t kind;
    int32_t scope;
    struct ORXNtpTime sourceTimestampTolerance;
};

struct PRESHistoryQosPolicy {
    int32_t kind;
    int32_t depth;
};

struct PRESLivelinessQosPolicy {
    struct ORXNtpTime leaseDuration;
    int32_t kind; /* compared first */
    int32_t assertionsPerLeaseDuration;
};

struct PRESDurabilityServiceQosPolicy {
    struct ORXNtpTime serviceCleanupDelay;
    int32_t historyKind;
    int32_t historyDepth;
    struct PRESResourceLimitsQosPolicy resourceLimits;
};

struct PRESPresentationQosPolicy {
    int32_t accessScope;
    int32_t coherentAccess; /* difference */
    int32_t orderedAccess;  /* difference */
};

struct PRESTopicQueryPublicationProperty {
    int32_t enable; /* difference */
    int32_t sessionDepth;
};

struct PRESTypeConsistencyEnforcementQosPolicy {
    int32_t kind;
    uint8_t ignoreSequenceBounds; /* the six flags: differences */
    uint8_t ignoreStringBounds;
    uint8_t ignoreMemberNames;
    uint8_t preventTypeWidening;
    uint8_t forceTypeValidation;
    uint8_t ignoreEnumLiteralNames;
};

struct PRESDataRepresentationQosPolicy {
    uint32_t maximum; /* always PRES_DATA_REPRESENTATION_MAX */
    uint32_t length;  /* ids in use; 0 means XCDR */
    int16_t value[PRES_DATA_REPRESENTATION_MAX];
    uint32_t compressionIds; /* mask of PRES_COMPRESSION_ID_* */
    int32_t writerCompressionLevel;
    int32_t writerCompressionThreshold;
};

struct PRESEndpointGroup {
    char *roleName;
    int32_t quorumCount;
};

/* Items and string area in the caller's memory, as a property list. */
struct PRESSequenceEndpointGroup {
    uint32_t maximum;
    uint32_t length;
    struct PRESEndpointGroup *items;
    uint32_t stringCapacity;
    uint32_t stringUsed;
    char *stringArea;
};

struct PRESAvailabilityQosPolicy {
    int32_t enableRequiredSubscriptions;
    struct ORXNtpTime maxDataAvailabilityWaitingTime;
    struct ORXNtpTime maxEndpointAvailabilityWaitingTime;
    struct PRESSequenceEndpointGroup requiredMatchedEndpointGroups;
};

struct PRESDataReaderResourceLimitsInstanceReplacementSettings {
    int32_t aliveInstanceRemoval;
    int32_t disposedInstanceRemoval;
    int32_t noWritersInstanceRemoval;
};

struct PRESBatchQosPolicy {
    int32_t enable;
    int32_t maxDataBytes;
    int32_t maxMetaDataBytes;
    int32_t maxSamples;
    struct ORXNtpTime maxFlushDelay;
    struct ORXNtpTime sourceTimestampResolution;
    int32_t threadSafeWrite;
};

struct PRESTopicQueryDispatchQosPolicy {
    int32_t enable;
    struct ORXNtpTime publicationPeriod;
    int32_t samplesPerPeriod;
};

struct PRESSequenceNumber {
    int32_t high;
    uint32_t low;
};

struct PRESOctetGuid {
    uint8_t value[PRES_OCTET_GUID_LENGTH]; /* network byte order */
};

struct PRESCoherentSetInfo {
    struct PRESOctetGuid group;
    struct PRESSequenceNumber groupSn;
    struct PRESSequenceNumber sn;
    uint8_t incomplete;
};

struct PRESSampleIdentity {
    struct PRESOctetGuid writerGuid;
    struct PRESSequenceNumber sequenceNumber;
};

/* ---- Comparisons --------------------------------------------------------- */
/* Length (unsigned), then the bytes: memcmp's value is returned. */
ORXDllExport int32_t PRESSequenceOctet_compare(const struct PRESSequenceOctet *a,
                                               const struct PRESSequenceOctet *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESResourceLimitsQosPolicy_compare(const struct PRESResourceLimitsQosPolicy *a,
                                                         const struct PRESResourceLimitsQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESReliabilityQosPolicy_compare(const struct PRESReliabilityQosPolicy *a,
                                                      const struct PRESReliabilityQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESDestinationOrderQosPolicy_compare(const struct PRESDestinationOrderQosPolicy *a,
                                                           const struct PRESDestinationOrderQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESHistoryQosPolicy_compare(const struct PRESHistoryQosPolicy *a,
                                                  const struct PRESHistoryQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESLivelinessQosPolicy_compare(const struct PRESLivelinessQosPolicy *a,
                                                     const struct PRESLivelinessQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESDurabilityQosPolicy_compare(const struct PRESDurabilityQosPolicy *a,
                                                     const struct PRESDurabilityQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESDurabilityServiceQosPolicy_compare(
    const struct PRESDurabilityServiceQosPolicy *a, const struct PRESDurabilityServiceQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPresentationQosPolicy_compare(const struct PRESPresentationQosPolicy *a,
                                                       const struct PRESPresentationQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTopicQueryPublicationProperty_compare(
    const struct PRESTopicQueryPublicationProperty *a, const struct PRESTopicQueryPublicationProperty *b) ORX_NOEXCEPT;
ORXDllExport int32_t
PRESTypeConsistencyEnforcementQosPolicy_compare(const struct PRESTypeConsistencyEnforcementQosPolicy *a,
                                                const struct PRESTypeConsistencyEnforcementQosPolicy *b) ORX_NOEXCEPT;
/* Both null: 0; one null: -1; different lengths: -1; else the sign of a
 * byte-wise comparison of the ids. Compression settings are not compared. */
ORXDllExport int32_t PRESDataRepresentationQosPolicy_compare(
    const struct PRESDataRepresentationQosPolicy *a, const struct PRESDataRepresentationQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESAvailabilityQosPolicy_compare(const struct PRESAvailabilityQosPolicy *a,
                                                       const struct PRESAvailabilityQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESDataReaderResourceLimitsInstanceReplacementSettings_compare(
    const struct PRESDataReaderResourceLimitsInstanceReplacementSettings *a,
    const struct PRESDataReaderResourceLimitsInstanceReplacementSettings *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESBatchQosPolicy_compare(const struct PRESBatchQosPolicy *a,
                                                const struct PRESBatchQosPolicy *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTopicQueryDispatchQosPolicy_compare(
    const struct PRESTopicQueryDispatchQosPolicy *a, const struct PRESTopicQueryDispatchQosPolicy *b) ORX_NOEXCEPT;
/* 1 when equal, else 0. */
ORXDllExport int32_t PRESCoherentSetInfo_equal(const struct PRESCoherentSetInfo *a,
                                               const struct PRESCoherentSetInfo *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESOctetGuid_compare(const struct PRESOctetGuid *a, const struct PRESOctetGuid *b) ORX_NOEXCEPT;

/* ---- Copies and tests ---------------------------------------------------- */
/* Copies src's bytes into dst's buffer. The length comes from peers: it is
 * checked against dst.maximum, and a source that does not fit gives
 * PRES_RETURN_OUT_OF_RESOURCES (logged) with dst unchanged instead of
 * writing past the buffer. PRES_RETURN_OK on success. */
ORXDllExport PRESReturnCode_t PRESSequenceOctet_copy(struct PRESSequenceOctet *dst,
                                                     const struct PRESSequenceOctet *src) ORX_NOEXCEPT;
/* A source length above PRES_DATA_REPRESENTATION_MAX is cut to it. */
ORXDllExport void PRESDataRepresentationQosPolicy_copy(struct PRESDataRepresentationQosPolicy *dst,
                                                       const struct PRESDataRepresentationQosPolicy *src) ORX_NOEXCEPT;
/* Writes the role names one after the other into dst's string area with
 * their quorum counts. The groups and their names are checked against
 * dst.maximum and dst.stringCapacity first: a source that does not fit gives
 * PRES_RETURN_OUT_OF_RESOURCES (logged) and leaves dst empty, instead of
 * writing past either. PRES_RETURN_OK on success. */
ORXDllExport PRESReturnCode_t PRESSequenceEndpointGroup_copy(struct PRESSequenceEndpointGroup *dst,
                                                             const struct PRESSequenceEndpointGroup *src) ORX_NOEXCEPT;
/* 1 when PRESSequenceEndpointGroup_copy of src into dst would succeed. */
ORXDllExport int32_t PRESSequenceEndpointGroup_canHold(const struct PRESSequenceEndpointGroup *dst,
                                                       const struct PRESSequenceEndpointGroup *src) ORX_NOEXCEPT;
ORXDllExport void PRESOctetGuid_copy(struct PRESOctetGuid *dst, const struct PRESOctetGuid *src) ORX_NOEXCEPT;
ORXDllExport void PRESOctetGuid_setZero(struct PRESOctetGuid *guid) ORX_NOEXCEPT;
ORXDllExport int32_t PRESOctetGuid_isZero(const struct PRESOctetGuid *guid) ORX_NOEXCEPT;
/* Each group of four octets, most significant first, becomes one word. */
ORXDllExport void PRESOctetGuid_to_mig_guid(const struct PRESOctetGuid *octets, struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
/* 1 for a zero GUID with sequence number {-1, 0xFFFFFFFF}. */
ORXDllExport int32_t PRESSampleIdentity_isAutomatic(const struct PRESSampleIdentity *identity) ORX_NOEXCEPT;
/* 1 and *sum = a + b, or 0 (sum untouched) when the sum overflows. */
ORXDllExport int32_t PRESCommon_addInt64Checked(int64_t a, int64_t b, int64_t *sum) ORX_NOEXCEPT;

/* ---- Names, masks and conversions --------------------------------------- */
ORXDllExport const char *PRESDataRepresentationId_toString(int16_t id) ORX_NOEXCEPT;
/* The id names joined by ", " ("empty (XCDR)" for none) into a buffer of
 * PRES_QOS_STRING_BUFFER_SIZE bytes. 1, or 0 (logged) when they do not fit. */
ORXDllExport int32_t PRESDataRepresentationQosPolicy_toString(
    char *buffer, const struct PRESDataRepresentationQosPolicy *policy) ORX_NOEXCEPT;
/* Appends the names of the set bits (lowest first) joined by "|", or
 * "MASK_NONE", to the text in a buffer of PRES_QOS_STRING_BUFFER_SIZE bytes.
 * 1, or 0 when the text does not fit. */
ORXDllExport int32_t PRESCompressionIdMask_toString(char *buffer, uint32_t mask) ORX_NOEXCEPT;
ORXDllExport void
PRESLog_warnIncompatibleDataRepresentation(const char *operationName,
                                           const struct PRESDataRepresentationQosPolicy *writerPolicy,
                                           const struct PRESDataRepresentationQosPolicy *readerPolicy) ORX_NOEXCEPT;
/* ORs 1 for XCDR and 2 for XCDR2 ids into *mask; null or empty is XCDR. */
ORXDllExport void
PRESDataRepresentationQosPolicy_getRepresentationMask(const struct PRESDataRepresentationQosPolicy *policy,
                                                      uint32_t *mask) ORX_NOEXCEPT;
/* 0, 1, 2, 4 give the OS layer's plug-in ids 0, 1, 2, 3; other ids log and give 0. */
ORXDllExport int32_t PRESCompressionId_toOsapiCompressionPluginId(uint32_t id) ORX_NOEXCEPT;
/* The standard endpoint security mask to this system's (kind: reader or
 * writer), and back. */
ORXDllExport uint32_t PRESEndpointSecurityAttributesBitmask_toOrxSecurityAttributesBitmask(uint32_t mask,
                                                                                           int32_t kind) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(uint32_t mask)
    ORX_NOEXCEPT;
ORXDllExport int32_t PRESSecurityCryptoAlgorithmSet_isCompatible(uint32_t local, uint32_t remote,
                                                                 int32_t strict) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESCommon_getGlobalRpcComplianceMask(void) ORX_NOEXCEPT;
ORXDllExport void PRESCommon_setGlobalRpcComplianceMask(uint32_t mask) ORX_NOEXCEPT;
/* Sets the mask from "ZEPH_RCP_COMPLIANCE_MASK" when that is set (automatic
 * base); 0 and the mask kept when it does not convert; 1 otherwise. */
ORXDllExport int32_t PRESCommon_loadGlobalRpcComplianceMask(void) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_QosPolicy_h */
