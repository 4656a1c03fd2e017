/* The records of remote endpoints: what discovery announces of a remote
 * writer or reader (the parameter records the service is asserted with),
 * and the read-only (RO) and read-write (RW) areas of the
 * "pres psRemoteWriter" and "pres psRemoteReader" rows.
 *
 * Parameter records. The service library sits below discovery, so it
 * cannot see discovery's own records; discovery fills these from the
 * endpoint announcement it received, member by member, and hands them to
 * the assertRemoteEndpoint slot (PsRemoteEndpoint.h). A parameter is the
 * endpoint part both roles share (PRESPsRemoteEndpointParameter), then the
 * role's own members. Everything in it comes from a peer: the service
 * checks every count and length before it changes anything, and keeps
 * nothing the parameter points to (it copies).
 *
 * Rows. The RO area is written once, when the row is made; the RW area is
 * refreshed by every announcement of the endpoint. Both rows start with
 * the same common parts, so code that reads only those may read either
 * row through the common type.
 */
#ifndef pres_psService_PsRemoteEndpointRecords_h
#define pres_psService_PsRemoteEndpointRecords_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "netio/common/Locator.h"
#include "osapi/utility/Time.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/common/EndpointParameter.h"
#include "pres/common/PersistentStorage.h"
#include "pres/common/PoolSequence.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/common/StringSequence.h"
#include "pres/psService/records/PsFilterMatch.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeObject;
struct PRESPsService;
struct VRAKWorker;
struct DDS_XTypes_TypeIdentifierWithDependencies;
struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode;

/* ---- Kinds of a remote GUID's object id ------------------------------------------------ */

#define PRES_PS_REMOTE_KIND_NONE 0
#define PRES_PS_REMOTE_KIND_WRITER 1
#define PRES_PS_REMOTE_KIND_READER 2

/* Writer: low six bits 0x02, 0x03, 0x0C; reader: 0x04, 0x07, 0x0D, 0x3C,
 * 0x3D; anything else is neither (and is refused by the assertion). */
static inline int32_t PRESPsService_remoteEndpointKind(uint32_t objectId) ORX_NOEXCEPT
{
    switch (objectId & 0x3Fu) {
    case 0x02:
    case 0x03:
    case 0x0C: return PRES_PS_REMOTE_KIND_WRITER;
    case 0x04:
    case 0x07:
    case 0x0D:
    case 0x3C:
    case 0x3D: return PRES_PS_REMOTE_KIND_READER;
    default: return PRES_PS_REMOTE_KIND_NONE;
    }
}

/* Whether an object id is of a writer kind (a local endpoint's as a
 * remote's). */
static inline int32_t PRESPsService_isWriterObjectId(uint32_t objectId) ORX_NOEXCEPT
{
    return PRESPsService_remoteEndpointKind(objectId) == PRES_PS_REMOTE_KIND_WRITER;
}

/* How log lines name an endpoint by its object id: "DW" for a writer
 * kind, "DR" for a reader kind, "DP" for anything else. */
static inline const char *PRESPsService_endpointKindLabel(uint32_t objectId) ORX_NOEXCEPT
{
    switch (PRESPsService_remoteEndpointKind(objectId)) {
    case PRES_PS_REMOTE_KIND_WRITER: return "DW";
    case PRES_PS_REMOTE_KIND_READER: return "DR";
    default: return "DP";
    }
}

/* A user endpoint: neither of the kind byte's top bits, not 0x3C to 0x3F.
 * Only user endpoints count against the remote endpoint limits. */
static inline int32_t PRESPsService_isUserRemoteEndpoint(uint32_t objectId) ORX_NOEXCEPT
{
    const uint32_t kind = objectId & 0xFFu;
    return (kind & 0xC0u) == 0 && !(kind >= 0x3Cu && kind <= 0x3Fu);
}

/* A group endpoint: 0xB to 0xE in the low four bits. */
static inline int32_t PRESPsService_isGroupRemoteEndpoint(uint32_t objectId) ORX_NOEXCEPT
{
    const uint32_t low = objectId & 0x0Fu;
    return low >= 0xBu && low <= 0xEu;
}

/* ---- Limits ---------------------------------------------------------------------------- */

/* Sessions a remote writer may announce: the channels of a multi-channel
 * writer plus its topic-query session. Session i is addressed by the
 * writer's object id + 256 * i, so the bound also keeps those ids apart. */
#define PRES_PS_REMOTE_WRITER_CHANNEL_MAX 32
#define PRES_PS_REMOTE_WRITER_SESSION_MAX (PRES_PS_REMOTE_WRITER_CHANNEL_MAX + 1)
/* Topic and type names of a remote endpoint: the name and one alias. */
#define PRES_PS_REMOTE_NAME_REFERENCE_MAX 2
/* Unicast locators an endpoint announces. */
#define PRES_PS_REMOTE_UNICAST_LOCATOR_MAX 16
/* ---- Partitions (PsLinkModify.h) ---- */
/* Bytes of a partition text (the names joined by commas): at most 255
 * characters and the NUL. */
#define PRES_PS_PARTITION_TEXT_SIZE 256
/* ---- end ---- */

/* ---- Parameters ----------------------------------------------------------------------- */

struct PRESPsRemoteLocatorList {
    int32_t count; /* 0 .. PRES_PS_REMOTE_UNICAST_LOCATOR_MAX */
    struct ORXNetioLocator locators[PRES_PS_REMOTE_UNICAST_LOCATOR_MAX];
    /* Per locator: 0.0 usable, 1.0 lost (a shared-memory locator of a
     * participant whose transports are incompatible). Set by the row's
     * copy; not read from a parameter. */
    float lossProbability[PRES_PS_REMOTE_UNICAST_LOCATOR_MAX];
};

/* A remote writer's locator filters as announced: count filters laid out
 * in length bytes at data (the layout belongs to the filter matching,
 * which reads the copy the row keeps). count 0: none announced. */
struct PRESPsRemoteLocatorFilters {
    int32_t count;
    uint32_t length;
    const void *data;
};

/* The asserted flag of a row the removal took out of its table (its user
 * count already taken down). */
#define PRES_PS_REMOTE_ROW_REMOVED (-1)

/* The part both roles share. Pointers may be null (none announced);
 * strings are NUL-terminated. */
struct PRESPsRemoteEndpointParameter {
    struct MIGRtpsGuid participantGuid;
    /* The GUID prefix of the RTPS message that carried the announcement. */
    struct MIGRtpsGuidPrefix messageGuidPrefix;
    int32_t instanceStateConsistency; /* 1: a companion endpoint is announced */
    const char *topicName;
    const char *typeName;
    const struct PRESSequenceString *topicAliasNames;
    const struct PRESSequenceString *typeAliasNames;
    const struct ORXCdrTypeObject *typeObjectV1;
    /* The XTypes type identifiers; null or a default hash: absent. */
    struct DDS_XTypes_TypeIdentifierWithDependencies *minimalTypeIdentifier;
    struct DDS_XTypes_TypeIdentifierWithDependencies *completeTypeIdentifier;
    const struct PRESSequenceProperty *propertyList;
    /* Kept in pool buffers of the row: names of at most 255 characters,
     * data of at most the pools' buffer sizes, lists of at most the pools'
     * item counts (a list that does not fit is kept in part, warned). */
    const char *entityName;
    const char *roleName;
    const struct PRESSequenceProperty *dataTags;
    const struct PRESSequenceOctet *userData;
    const struct PRESSequenceOctet *groupData;
    const struct PRESSequenceOctet *topicData;
    struct PRESPsRemoteLocatorList unicastLocator;
    uint32_t groupOid;
    struct PRESReliabilityQosPolicy reliabilityQosPolicy;
    struct PRESLivelinessQosPolicy livelinessQosPolicy;
    int32_t durabilityKind;
    int32_t ownershipKind;
    struct PRESPresentationQosPolicy presentationQosPolicy;
    struct PRESDestinationOrderQosPolicy destinationOrderQosPolicy;
    struct ORXNtpTime deadlinePeriod;
    struct ORXNtpTime latencyBudget;
    int32_t queueSize; /* send (writer) or receive (reader) queue size */
    struct MIGRtpsGuid virtualGuid;
    int32_t serviceQosPolicyKind;
    uint16_t protocolVersion;
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    int32_t disableAcks;
    uint32_t orxSecurityAttributes;
    struct MIGRtpsGuid relatedGuid; /* all zero: none */
    uint16_t typeProperties;
    /* ---- security attributes and data representation ---- */
    /* The announced protection masks (top bit of each: valid), security
     * algorithm masks and data representation (length 0 and no
     * compression: none announced). */
    struct DISCSecurityProtectionInfo securityProtectionInfo;
    struct DISCAlgorithmRequirements securityAlgorithmInfo;
    struct PRESDataRepresentationQosPolicy dataRepresentationQosPolicy;
    /* ---- end ---- */
    /* ---- Partitions (PsLinkModify.h) ---- */
    /* The endpoint's group partition: its names joined by commas, at most
     * PRES_PS_PARTITION_TEXT_SIZE - 1 characters (a longer text is refused);
     * null or empty: the default partition. */
    const char *partition;
    /* ---- end ---- */
};

struct PRESPsRemoteWriterParameter {
    struct PRESPsRemoteEndpointParameter endpoint;
    int32_t strength;
    int32_t maxSampleSerializedSize;
    struct ORXNtpTime lifespan;
    int32_t lifespanUseSourceTimestamp;
    struct MIGRtpsGuid groupVirtualGuid;
    struct PRESTopicQueryPublicationProperty topicQueryPublicationProperty;
    /* Per-session first sequence numbers: sessionCount elements at
     * sessionSns (null: none announced). Accepted: 1 .. the session bound. */
    int32_t sessionCount;
    const struct VRAKSequenceNumber *sessionSns;
    struct PRESPsRemoteLocatorFilters locatorFilters;
};

struct PRESPsRemoteReaderParameter {
    struct PRESPsRemoteEndpointParameter endpoint;
    struct ORXNetioLocator multicastLocator; /* kind -1: none */
    int32_t expectsInlineQos;
    struct ORXNtpTime minimumSeparation;
    /* The contiguous form (buffer, length and the pointers into it);
     * contentFilterName null: no filter. */
    struct PRESContentFilterProperty contentFilterProperty;
    int32_t expectsVirtualHB;
    struct PRESTypeConsistencyEnforcementQosPolicy typeConsistency;
    int64_t dispatchStamp; /* 0: keep the stored one */
};

/* ---- Row areas ----------------------------------------------------------------------- */

/* The part of the RO both rows share. Name and type references point into
 * the participant's tables and hold one use each while the row exists. */
struct PRESPsServiceRemoteEndpointRO {
    /* Name and role name in buffers of the kind's name pool (null: none
     * announced); data tags in a buffer of the kind's data-tag pool (items
     * null: none). Given back by the row's finalizer. */
    struct PRESEntityNameQosPolicy entityName;
    struct PRESSequenceProperty dataTags;
    struct MIGRtpsGuid relatedEndpointGuid; /* all zero: no related endpoint */
    struct VRAKWeakReference topicType;
    struct VRAKWeakReference topicNames[PRES_PS_REMOTE_NAME_REFERENCE_MAX];
    int32_t topicNameCount;
    int32_t typeNameCount;
    struct VRAKWeakReference typeNames[PRES_PS_REMOTE_NAME_REFERENCE_MAX];
    struct VRAKWeakReference typeObjectV1;
    struct VRAKWeakReference minimalTypeObjectV2;
    struct VRAKWeakReference completeTypeObjectV2;
    int32_t requestTypeObject; /* 1: ask for the TypeObject v2 through type lookup */
    struct PRESReliabilityQosPolicy reliabilityQosPolicy;
    struct PRESLivelinessQosPolicy livelinessQosPolicy;
    int32_t durabilityKind;
    int32_t ownershipKind;
    struct PRESPresentationQosPolicy presentationQosPolicy;
    int32_t queueSize;
    struct PRESDestinationOrderQosPolicy destinationOrderQosPolicy;
    uint32_t groupOid;
    int32_t serviceQosPolicyKind;
    struct MIGRtpsGuid virtualGuid;
    struct PRESProductVersion productVersion;
    uint16_t protocolVersion;
    uint16_t vendorId;
    int32_t sharedMemoryCompatibility;
    uint32_t orxSecurityAttributes;
    uint16_t typeProperties;
    /* ---- security attributes and data representation ---- */
    /* What PRESPsService_getEndpointSecAttributes made of the announced
     * security members (orxSecurityAttributes above is its attributes
     * out), and the announced data representation. */
    struct DISCSecurityProtectionInfo securityProtectionInfo;
    struct DISCAlgorithmRequirements securityAlgorithmInfo;
    struct PRESDataRepresentationQosPolicy dataRepresentationQosPolicy;
    /* ---- end ---- */
    /* ---- Removal (PsMatchRemoval.h) ---- */
    /* 1: the endpoint announced a companion instance-state endpoint, which
     * its removal releases. */
    int32_t instanceStateConsistency;
    /* ---- end ---- */
};

struct PRESPsServiceRemoteWriterRO {
    struct PRESPsServiceRemoteEndpointRO endpoint;
    int32_t maxSampleSerializedSize;
    struct MIGRtpsGuid groupVirtualGuid;
    struct PRESTopicQueryPublicationProperty topicQueryPublicationProperty;
    int32_t securityCheckFlag; /* the permissions check's out flag (1 without security) */
};

struct PRESPsServiceRemoteReaderRO {
    struct PRESPsServiceRemoteEndpointRO endpoint;
    int32_t expectsInlineQos;
    struct PRESTypeConsistencyEnforcementQosPolicy typeConsistency;
};

/* The part of the RW both rows share. */
struct PRESPsServiceRemoteEndpointRW {
    int32_t state; /* non-zero while the remote endpoint is alive */
    /* Non-zero while the service core changes the remote endpoint's data
     * (its properties); writers that copy the data wait for it to settle. */
    int32_t propertyUpdateInProgress;
    struct MIGRtpsGuid participantGuid;
    struct ORXNtpTime deadlinePeriod;
    struct ORXNtpTime latencyBudget;
    int32_t disablePositiveAcks;
    struct PRESPsRemoteLocatorList unicastLocator;
    /* In buffers of the kind's pools (buffer or items null: none kept);
     * refreshed by every announcement, given back when one announces none. */
    struct PRESSequenceOctet userData;
    struct PRESSequenceOctet groupData;
    struct PRESSequenceOctet topicData;
    struct PRESSequenceProperty propertyList;
    int32_t assertedFlag;    /* 1 after every assertion; PRES_PS_REMOTE_ROW_REMOVED once removed */
    int32_t groupUsageCount; /* group endpoints: assertions counted */
    /* Non-zero once the endpoint was counted in its topic's inconsistent
     * topic status: it is counted once, however many pairs and events
     * find its type inconsistent. */
    int32_t inconsistentTopicCounted;
    /* The pending type-resolution nodes (complete, minimal); null: none. */
    struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *completeTypeResolutionNode;
    struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *minimalTypeResolutionNode;
    /* 1 from the assertion that made a row waiting for its type (with the
     * participant holding builtin samples back) until the resolution
     * takes it: the endpoint's builtin-topic sample is the resolution's to
     * show (PsTypeResolution.h). Read and written in the service's area. */
    int32_t builtinSampleHeldBack;
    /* ---- Unicast locator QoS (PsRemoteLocators.h) ---- */
    /* The locators the endpoint is reached through, computed from the
     * announced ones (unicastLocator) and its participant's; inUse 0 until
     * computed. */
    struct PRESPsRemoteUnicastLocatorQos unicastLocatorQos;
    /* ---- end ---- */
    /* ---- Partitions (PsLinkModify.h) ---- */
    /* The announced partition text; empty: the default partition. A
     * change is re-evaluated by the modify event, never inline. */
    char partition[PRES_PS_PARTITION_TEXT_SIZE];
    /* ---- end ---- */
};

/* Per-session sequence numbers, one array each of sessionCapacity
 * entries: the highest announced (mergedSessionSns) and the copy taken
 * after every merge; the highest a local reader received (raised by new
 * data, see PsReaderSampleListener.cpp); and where the ownership strength
 * last changed (strengthChangeSns: the highest received or announced when
 * the assertion changed the strength). sessionCapacity is fixed when the
 * row is made; an announcement with more sessions is refused. One session
 * uses the inline storage; more are heap arrays, freed with the row. The
 * arrays are null in a row not made by the assertion (no session
 * bookkeeping: the current strength applies to every sample). */
#define PRES_PS_REMOTE_WRITER_SESSION_ARRAYS 4
struct PRESPsServiceRemoteWriterRW {
    struct PRESPsServiceRemoteEndpointRW endpoint;
    int32_t sessionCount;
    int32_t sessionCapacity;
    struct VRAKSequenceNumber *mergedSessionSns;
    struct VRAKSequenceNumber *copiedSessionSns;
    struct VRAKSequenceNumber *receivedSessionSns;
    struct VRAKSequenceNumber *strengthChangeSns;
    struct VRAKSequenceNumber inlineSessionSns[PRES_PS_REMOTE_WRITER_SESSION_ARRAYS];
    /* The ownership strength, and the one it had before its last change
     * (equal until the strength first changes). Samples whose sequence
     * number is not above their session's strengthChangeSns entry were
     * sent before that change and are judged with previousStrength. */
    int32_t strength;
    int32_t previousStrength;
    struct ORXNtpTime lifespan;
    int32_t lifespanUseSourceTimestamp;
    int32_t lifespanChanged;
    /* The locator filters: a buffer of the service's writer locator filter
     * property pool (null: none kept), count filters in length bytes. Kept
     * once set until an announcement carries none. */
    void *locatorFilterBuffer;
    int32_t locatorFilterCount;
    uint32_t locatorFilterLength;
    struct ORXNtpTime creationTime;
    /* ---- Reader-side listeners (PsReaderSampleListener.cpp) ---- */
    /* When the remote writer last showed activity to a local reader (a
     * sample or a sign of life), on the facade's internal clock. Samples
     * of a writer whose lease is infinite stamp it only when their match
     * copies the row anew (the copy of PRESPsServiceMatchingRW writerRow):
     * against an infinite lease no stamp changes the liveliness verdict. */
    struct ORXNtpTime lastActivityTime;
    /* ---- end ---- */
};

struct PRESPsServiceRemoteReaderRW {
    struct PRESPsServiceRemoteEndpointRW endpoint;
    struct ORXNetioLocator multicastLocator;
    struct ORXNtpTime minimumSeparation;
    /* Contiguous form in a buffer of the service's reader filter property
     * pool (buffer null: no filter kept). */
    struct PRESContentFilterProperty contentFilterProperty;
    int32_t expectsVirtualHB;
    int32_t reassertedFlag; /* once set, re-assertions go through the modify event */
    int64_t dispatchStamp;
};

/* ---- Compares and prints ---------------------------------------------------------------- */

/* RO areas: the topic type, the names (a difference logged: they are
 * immutable), the QoS policies, version and vendor, entity name, data
 * tags, compatibility, related GUID and type objects, then the role's own
 * members, in that order; the first difference decides (negative, 0,
 * positive). Security attributes and type properties do not take part.
 * RW areas compare byte by byte. */
ORXDllExport int32_t PRESPsServiceRemoteEndpointRO_compare(const struct PRESPsServiceRemoteEndpointRO *a,
                                                           const struct PRESPsServiceRemoteEndpointRO *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceRemoteWriterRO_compare(const struct PRESPsServiceRemoteWriterRO *a,
                                                         const struct PRESPsServiceRemoteWriterRO *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceRemoteReaderRO_compare(const struct PRESPsServiceRemoteReaderRO *a,
                                                         const struct PRESPsServiceRemoteReaderRO *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceRemoteWriterRW_compare(const struct PRESPsServiceRemoteWriterRW *a,
                                                         const struct PRESPsServiceRemoteWriterRW *b) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceRemoteReaderRW_compare(const struct PRESPsServiceRemoteReaderRW *a,
                                                         const struct PRESPsServiceRemoteReaderRW *b) ORX_NOEXCEPT;
/* Plain-text prints: "<label>: " when label is given; an RO prints
 * "NULL\n" for a null record and nothing else; the writer RW its strength,
 * the reader RW its minimum separation. */
ORXDllExport void PRESPsServiceRemoteWriterRO_print(const struct PRESPsServiceRemoteWriterRO *ro,
                                                    const char *label) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceRemoteReaderRO_print(const struct PRESPsServiceRemoteReaderRO *ro,
                                                    const char *label) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceRemoteWriterRW_print(const struct PRESPsServiceRemoteWriterRW *rw,
                                                    const char *label) ORX_NOEXCEPT;
ORXDllExport void PRESPsServiceRemoteReaderRW_print(const struct PRESPsServiceRemoteReaderRW *rw,
                                                    const char *label) ORX_NOEXCEPT;

/* ---- Copies back to a parameter ------------------------------------------------------------ */

/* Bytes of a name buffer: 255 characters and the NUL. */
#define PRES_PS_REMOTE_ENDPOINT_NAME_SIZE 256

/* The caller's storage of the names a copy back writes. */
struct PRESPsRemoteEndpointNames {
    char topic[PRES_PS_REMOTE_ENDPOINT_NAME_SIZE];
    char topicAlias[PRES_PS_REMOTE_ENDPOINT_NAME_SIZE];
    char type[PRES_PS_REMOTE_ENDPOINT_NAME_SIZE];
    char typeAlias[PRES_PS_REMOTE_ENDPOINT_NAME_SIZE];
    struct PRESSequenceString topicAliases;
    struct PRESSequenceString typeAliases;
};

/* Fills parameter from a row's areas, so that asserting it again leaves
 * the row as it is. Shallow: the parameter points into the row's pooled
 * parts and is read while the caller holds the row; names are copied into
 * names. What the row does not keep (the message's GUID prefix, the
 * instance-state-consistency value, type objects) is left as the caller
 * set it. 1, or 0 (logged) when a name cannot be read. */
ORXDllExport int32_t PRESPsServiceRemoteEndpoint_copyToParameter(struct PRESPsService *service,
                                                                 struct PRESPsRemoteEndpointParameter *parameter,
                                                                 struct PRESPsRemoteEndpointNames *names,
                                                                 const struct PRESPsServiceRemoteEndpointRO *ro,
                                                                 const struct PRESPsServiceRemoteEndpointRW *rw,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceRemoteWriter_copyToParameter(struct PRESPsService *service,
                                                               struct PRESPsRemoteWriterParameter *parameter,
                                                               struct PRESPsRemoteEndpointNames *names,
                                                               const struct PRESPsServiceRemoteWriterRO *ro,
                                                               const struct PRESPsServiceRemoteWriterRW *rw,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceRemoteReader_copyToParameter(struct PRESPsService *service,
                                                               struct PRESPsRemoteReaderParameter *parameter,
                                                               struct PRESPsRemoteEndpointNames *names,
                                                               const struct PRESPsServiceRemoteReaderRO *ro,
                                                               const struct PRESPsServiceRemoteReaderRW *rw,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Match states ---------------------------------------------------------------------- */

/* "ALIVE", "NOT_ALIVE", "DESTROYED", or "INVALID" for any other state. */
ORXDllExport const char *PRESPsServiceRemoteEndpointState_toString(int32_t state) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteEndpointRecords_h */
