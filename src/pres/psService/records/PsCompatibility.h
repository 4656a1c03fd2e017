/* Compatibility checks between a local and a remote endpoint.
 *
 * The checks decide whether a local writer or reader may communicate with a
 * remote reader or writer and, when not, why: the durability-service rule,
 * partitions, content filters (PsFilterMatch.h), the QoS rules of the two
 * directions with their incompatible-QoS bookkeeping, the security rule and
 * the type match.
 *
 * Each side of a pair is described by a PRESPsCompatibilityEndpoint: the
 * values the rules read, gathered by the caller from the endpoint records
 * (a local endpoint's RW record; a remote endpoint's RO record, with the
 * deadline, latency budget, partition and content filter from its RW
 * record). The checks read nothing else, so they run on the caller's thread
 * under whatever cursors and areas the caller holds and take no lock of
 * their own; the incompatible-QoS status they count into belongs to the
 * local endpoint's RW area, which the caller holds.
 *
 * Legacy peers. A remote peer of vendor MIG_RTPS_VENDOR_OWN at or above
 * PRES_PRODUCT_VERSION_OWN announces several topic and type names; every
 * other peer is a legacy one, of which only the first names count.
 *
 * Service kind PRES_SERVICE_QOS_KIND_PERSISTENCE marks the endpoints of a
 * persistence service: such a writer offers the durable data itself, so the
 * durability-service rule does not keep it from a durable reader, and two
 * such endpoints match only through the persistence-synchronization
 * partitions. No local endpoint of this system has that kind; it only
 * arrives with remote endpoints that announce it.
 */
#ifndef pres_psService_PsCompatibility_h
#define pres_psService_PsCompatibility_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/PersistentStorage.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/QosPolicy.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* Results of the match checks. */
#define PRES_PS_MATCH_CHECK_FAILURE 0
#define PRES_PS_MATCH_CHECK_TABLE_FULL 1
#define PRES_PS_MATCH_CHECK_EXISTS 2
#define PRES_PS_MATCH_CHECK_NOT_A_MATCH 3
#define PRES_PS_MATCH_CHECK_INCOMPATIBLE_QOS 4
#define PRES_PS_MATCH_CHECK_COMPATIBLE 5
#define PRES_PS_MATCH_CHECK_TYPES_DO_NOT_MATCH 6
#define PRES_PS_MATCH_CHECK_PENDING_REMOVAL 7

#define PRES_SERVICE_QOS_KIND_NONE 0
#define PRES_SERVICE_QOS_KIND_PERSISTENCE 1

/* Values of the rules. */
#define PRES_RELIABILITY_KIND_BEST_EFFORT 1
#define PRES_RELIABILITY_KIND_RELIABLE 2
#define PRES_ACK_KIND_PROTOCOL 0
#define PRES_NO_RECOVER_INSTANCE_STATE_CONSISTENCY 0
#define PRES_RECOVER_INSTANCE_STATE_CONSISTENCY 1
#define PRES_PRESENTATION_SCOPE_HIGHEST_OFFERED 3
#define PRES_DURABILITY_KIND_TRANSIENT 2
#define PRES_DURABILITY_KIND_PERSISTENT 3

/* Security values of an endpoint. In the two attribute words bit 31 marks
 * the word valid, 0x04 is discovery, 0x08 submessage and 0x10 payload
 * protection; in the older attributes mask 0x04 is submessage, 0x08
 * payload and 0x10 key protection, bit 31 marks the newer encoding. */
struct PRESPsEndpointSecurityView {
    uint32_t endpointAttributes;
    uint32_t pluginAttributes;
    uint32_t usedAlgorithm;       /* the symmetric cipher in use (one bit) */
    uint32_t supportedAlgorithms; /* the symmetric ciphers supported */
    uint32_t attributesMask;
};

#define PRES_PS_ENDPOINT_NAME_MAX 2

/* What the rules read of one endpoint of a pair. */
struct PRESPsCompatibilityEndpoint {
    struct MIGRtpsGuid guid;
    /* The announcing peer (a remote endpoint; ignored for the local one). */
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    /* reliability kind, acknowledgment kind, instance-state consistency
     * and, for a writer, the exact-kind-match setting */
    struct PRESReliabilityQosPolicy reliability;
    int32_t ownershipKind;
    struct PRESPresentationQosPolicy presentation;
    struct PRESLivelinessQosPolicy liveliness;
    struct PRESDurabilityQosPolicy durability; /* kind and directCommunication are read */
    struct ORXNtpTime deadlinePeriod;
    struct ORXNtpTime latencyBudget;
    int32_t destinationOrderKind;
    struct PRESDataRepresentationQosPolicy dataRepresentation;
    int32_t serviceKind;   /* PRES_SERVICE_QOS_KIND_* */
    const char *partition; /* names joined by commas; null: none */
    struct PRESPsEndpointSecurityView security;
    /* Topic name and alias, type name and alias, as announced; for the
     * local endpoint useAliasAsPrimaryName tells that it is announced
     * under its alias. */
    const char *topicNames[PRES_PS_ENDPOINT_NAME_MAX];
    int32_t topicNameCount;
    const char *typeNames[PRES_PS_ENDPOINT_NAME_MAX];
    int32_t typeNameCount;
    int32_t useAliasAsPrimaryName;
};

/* Partition settings of the participant. */
struct PRESPsPartitionSettings {
    int32_t allowNoPartition;
    int32_t defaultPartitionMatchAll;
};

/* 1 when remote is a current peer (vendor MIG_RTPS_VENDOR_OWN at or above
 * PRES_PRODUCT_VERSION_OWN), 0 for a legacy peer. */
ORXDllExport int32_t PRESPsCompatibility_isCurrentPeer(const struct PRESPsCompatibilityEndpoint *remote) ORX_NOEXCEPT;

/* 1 when the writer's data representation may reach the reader: the
 * writer's compression ids are none or all among the reader's, and the
 * writer's first representation (XCDR when its list is empty) is in the
 * reader's list (XCDR when empty). Pure. */
ORXDllExport int32_t PRESPsService_isDataRepresentationCompatible(const struct PRESDataRepresentationQosPolicy *writer,
                                                                  const struct PRESDataRepresentationQosPolicy *reader)
    ORX_NOEXCEPT;

/* The QoS rules of a local writer and a remote reader, and of a remote
 * writer and a local reader: 1 compatible, 0 not. With report 0 the first
 * failing rule returns 0 and the status is untouched; with report set
 * every rule runs, each failing one logs a warning ("INCOMPATIBLE QOS"),
 * counts its policy and becomes the last policy id, and the total count
 * and its change grow by one for the pair. */
ORXDllExport int32_t PRESPsService_isLocalWriterRemoteReaderCompatible(
    struct PRESOfferedIncompatibleQosStatus *status, const struct PRESPsCompatibilityEndpoint *localWriter,
    const struct PRESPsCompatibilityEndpoint *remoteReader, int32_t report, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_isRemoteWriterLocalReaderCompatible(
    struct PRESRequestedIncompatibleQosStatus *status, const struct PRESPsCompatibilityEndpoint *remoteWriter,
    const struct PRESPsCompatibilityEndpoint *localReader, int32_t report, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The security rule of a writer and a reader: 1 compatible, 0 not; the
 * mismatches are logged ("MATCH") only with report set, and then every
 * sub-rule runs. otherVendor: the remote peer is not of our vendor. */
ORXDllExport int32_t PRESPsService_isWriterReaderSecurityCompatible(const struct PRESPsCompatibilityEndpoint *writer,
                                                                    const struct PRESPsCompatibilityEndpoint *reader,
                                                                    int32_t localIsWriter, int32_t otherVendor,
                                                                    int32_t report,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The durability-service rule: 1 when a reader that is TRANSIENT or
 * PERSISTENT and does not take data directly from writers may match the
 * writer, i.e. when either side is of a persistence service; a remote
 * writer of version 5.0 or lower is exempt (1). */
ORXDllExport int32_t PRESPsCompatibility_passesDurabilityServiceRule(const struct PRESPsCompatibilityEndpoint *writer,
                                                                     const struct PRESPsCompatibilityEndpoint *reader,
                                                                     int32_t writerIsRemote) ORX_NOEXCEPT;

/* 1 when the writer's and the reader's partitions match: equal names, or
 * one a pattern (fnmatch(3) rules) that the other name matches; two
 * persistence-service endpoints must also share a synchronization
 * partition. */
ORXDllExport int32_t PRESPsCompatibility_hasMatchingPartition(
    const struct PRESPsPartitionSettings *settings, const struct PRESPsCompatibilityEndpoint *writer,
    const struct PRESPsCompatibilityEndpoint *reader) ORX_NOEXCEPT;

/* ---- Type match ------------------------------------------------------------------------ */

/* Results of PRESPsService_matchTopics. */
#define PRES_PS_TYPE_MATCH 0
#define PRES_PS_TYPE_MISMATCH 1
#define PRES_PS_TYPE_UNDETERMINED 2
#define PRES_PS_TYPE_FAILURE 3

/* The TypeObjects of the two sides, as the caller's type tables hold
 * them, and the comparisons over those tables. The slots run on the
 * caller's thread. compareV1: the reader's and the writer's TypeObject v1
 * (the local one converted from its v2 form when it has no v1; the slot
 * does the conversion), PRES_PS_TYPE_MATCH / _MISMATCH, PRES_PS_TYPE_FAILURE
 * when a conversion failed. compareV2: the local and remote v2 forms,
 * requireComplete set when the complete forms must be compared; 0 to 3 as
 * PRESPsService_matchTopics. */
struct PRESPsTypeComparison {
    int32_t localHasV1;
    int32_t localHasMinimalV2;
    int32_t localHasCompleteV2;
    int32_t remoteHasV1;
    int32_t remoteHasMinimalV2;
    int32_t remoteHasCompleteV2;
    int32_t remoteRequestTypeObject;
    int32_t forceTypeValidation; /* of the reader's type-consistency enforcement */
    void *param;
    int32_t (*compareV1)(void *param, struct VRAKWorker *worker);
    int32_t (*compareV2)(void *param, int32_t requireComplete, struct VRAKWorker *worker);
};

struct ORXCdrTypeObjectAssignabilityProperty;
struct PRESTypeObjectTable;
struct PRESTypeObjectV2Table;

/* The comparisons over the participant's TypeObject tables, for param of
 * PRESPsTypeComparison with PRESPsTypeComparison_compareV1InTables and
 * PRESPsTypeComparison_compareV2InTables as slots. The v1 references are
 * the reader's and the writer's (the local one already converted from its
 * v2 form by the caller when it has no v1); the v2 references the local
 * and the remote endpoint's. direction: the local endpoint is the reader
 * (1) or the writer (0). */
struct PRESPsTypeComparisonTables {
    struct PRESTypeObjectTable *v1Table;
    const struct VRAKWeakReference *readerV1;
    const struct VRAKWeakReference *writerV1;
    struct PRESTypeObjectV2Table *v2Table;
    const struct VRAKWeakReference *localCompleteV2;
    const struct VRAKWeakReference *localMinimalV2;
    const struct VRAKWeakReference *remoteCompleteV2;
    const struct VRAKWeakReference *remoteMinimalV2;
    int32_t enforcementKind;
    const struct ORXCdrTypeObjectAssignabilityProperty *settings;
    int32_t direction;
};
ORXDllExport int32_t PRESPsTypeComparison_compareV1InTables(void *tables, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsTypeComparison_compareV2InTables(void *tables, int32_t requireComplete,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether the types of the local and the remote endpoint match: by
 * TypeObject v1 when the remote has one and the local has v1 or a minimal
 * v2; else by TypeObject v2 when the remote has one and the local a
 * minimal one; else, without type information, PRES_PS_TYPE_MISMATCH when
 * the reader forces type validation (warned), else by the type names
 * (legacy peers: the first names only; warned when none is equal). */
ORXDllExport int32_t PRESPsService_matchTopics(const struct PRESPsTypeComparison *types,
                                               const struct PRESPsCompatibilityEndpoint *local,
                                               const struct PRESPsCompatibilityEndpoint *remote,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The local topic name that the remote's names match (index into
 * local->topicNames), or -1. */
ORXDllExport int32_t PRESPsService_findMatchingTopicName(const struct PRESPsCompatibilityEndpoint *local,
                                                         const struct PRESPsCompatibilityEndpoint *remote) ORX_NOEXCEPT;

/* ---- The whole check ------------------------------------------------------------------- */

struct PRESPsFilterCheck;

/* What the endpoint check needs beyond the two endpoints. */
struct PRESPsCompatibilityCheck {
    struct PRESPsCompatibilityEndpoint *local;
    struct PRESPsCompatibilityEndpoint *remote;
    int32_t localIsWriter;
    /* the shared-memory compatibility of the remote's participant */
    uint32_t participantCompatibility;
    struct PRESPsPartitionSettings partitions;
    /* A remote reader of the small-footprint vendor: the local writer's
     * history check of the remote version (null: none); 0 refuses. */
    int32_t (*checkTamriVersion)(void *param, const struct PRESProductVersion *version, struct VRAKWorker *worker);
    void *tamriParam;
    /* The content-filter check (null: not asked); its result is stored in
     * *filterResult. */
    struct PRESPsFilterCheck *filter;
    int32_t *filterResult;
    /* The local endpoint's incompatible-QoS status (offered for a writer,
     * requested for a reader). */
    void *incompatibleQosStatus;
    int32_t report;
    /* The local participant (null: no activity-context entries): while the
     * check runs the calling thread's activity context names it
     * ("%g{Domain=%d}") and the check ("REMOTE DR COMPATIBILITY CHECK" or
     * "REMOTE DW COMPATIBILITY CHECK"). */
    const struct MIGRtpsGuid *participantGuid;
    int32_t domainId;
};

/* The whole check of a pair: PRES_PS_MATCH_CHECK_NOT_A_MATCH for the
 * durability-service rule, the small-footprint version check, partitions
 * and content filters; _INCOMPATIBLE_QOS or _COMPATIBLE from the QoS rules;
 * _FAILURE when the filter check failed. *participantCompatibilityOut
 * receives the remote participant's compatibility. */
ORXDllExport int32_t PRESPsService_checkEndpointCompatibility(const struct PRESPsCompatibilityCheck *check,
                                                              uint32_t *participantCompatibilityOut,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsCompatibility_h */
