/* The samples of the two builtin endpoint-discovery topics: the publication
 * data (one per writer) and the subscription data (one per reader), each a
 * participant GUID, the endpoint GUID (the key) and a pointer to the
 * endpoint's parameter record. Here: the two parameter records, their
 * default values, the samples an application makes and frees, and the
 * maximum serialized size that sizes the builtin writers' buffers.
 *
 * Every function works on the caller's records only and takes no lock.
 */
#ifndef disc_builtin_EndpointBuiltinData_h
#define disc_builtin_EndpointBuiltinData_h

#include <stdint.h>

#include "disc/builtin/LocatorParameters.h"
#include "disc/builtin/QosParameters.h"
#include "disc/builtin/SecurityParameters.h"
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

/* Bytes of the topic and type name buffers (the NUL included). */
#define DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE 256
#define DISC_BUILTIN_DEFAULT_TOPIC_NAME "DefaultTopic"
/* The object id the participant GUID takes with a message context. */
#define DISC_BUILTIN_PARTICIPANT_OBJECT_ID 0x000001C1u
/* Protocol version a pool sample starts with (2.5). */
#define DISC_BUILTIN_SAMPLE_PROTOCOL_VERSION 0x0205

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeCode;
struct ORXCdrTypeObject;
struct DDS_XTypes_TypeInformation;
struct MIGInterpreterContext;

struct DISCBuiltinTopicPublicationData {
    struct MIGRtpsGuid participantGuid;
    struct MIGRtpsGuid guid; /* the key */
    struct PRESPsPublicationParameter *parameter;
};

struct DISCBuiltinTopicSubscriptionData {
    struct MIGRtpsGuid participantGuid;
    struct MIGRtpsGuid guid; /* the key */
    struct PRESPsSubscriptionParameter *parameter;
};

/* ---- Defaults and application samples ------------------------------------ */

/* With a message context the participant GUID takes the context's prefix
 * and object id DISC_BUILTIN_PARTICIPANT_OBJECT_ID, and the protocol version
 * and vendor id the context's; without one they are zero. The endpoint GUID
 * becomes zero. Without a parameter record: 1. Otherwise every member takes
 * its default (the durability file names freed first) and the topic becomes
 * "DefaultTopic", the type name empty; the data tags, the locator filters
 * and the topic-query property are left as they are. A missing topic or
 * type name buffer: 0, logged, the members before it already reset. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues(
    struct DISCBuiltinTopicPublicationData *sample, const struct MIGInterpreterContext *context) ORX_NOEXCEPT;
/* The same; the type consistency and the property change epoch are left as
 * they are. */
ORXDllExport int32_t DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(
    struct DISCBuiltinTopicSubscriptionData *sample, const struct MIGInterpreterContext *context) ORX_NOEXCEPT;

/* allocate 0: the parameter pointer becomes none, 1. allocate 1: a zeroed
 * parameter record with two heap name buffers, set to the defaults without
 * a context; 0 on failure, with nothing left allocated and the pointer
 * none. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(
    struct DISCBuiltinTopicPublicationData *sample, int32_t allocate) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(
    struct DISCBuiltinTopicSubscriptionData *sample, int32_t allocate) ORX_NOEXCEPT;
/* free 1: frees what initializeData_ex allocated (and the durability file
 * names) and sets the pointer to none; free 0: nothing. */
ORXDllExport void
DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(struct DISCBuiltinTopicPublicationData *sample,
                                                             int32_t free) ORX_NOEXCEPT;
ORXDllExport void
DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(struct DISCBuiltinTopicSubscriptionData *sample,
                                                              int32_t free) ORX_NOEXCEPT;

/* ---- Maximum serialized size --------------------------------------------- */

/* The limits of an endpoint's pools that bound a serialized sample. */
struct DISCBuiltinEndpointSizeLimits {
    int32_t userDataMaximumLength;
    int32_t groupDataMaximumLength;
    int32_t topicDataMaximumLength;
    int32_t partitionMaximumLength;
    int32_t maximumPartitions;
    int32_t typeCodeMaximumLength;
    int32_t typeObjectMaximumSerializedLength; /* 0 or -2: none sent */
    int32_t typeInformationEnabled;
    int32_t propertyListMaximumLength;
    int32_t propertyStringMaximumLength;
    int32_t dataTagListMaximumLength;
    int32_t dataTagStringMaximumLength;
    int32_t topicAliasMaximumCount;
    int32_t typeAliasMaximumCount;
    /* publication only */
    int32_t locatorFilterSeqMaximumLength;
    int32_t locatorFilterExpMaximumLength;
    /* subscription only */
    int32_t contentFilterPropertyMaxSerializedLength;
};

/* Bytes a sample can take at currentAlignment, the encapsulation header
 * counted when includeEncapsulation is set. Unsigned 32-bit arithmetic: the
 * bound the builtin writers' buffers are sized with. */
ORXDllExport uint32_t DISCBuiltinTopicPublicationData_getMaxSerializedSize(
    const struct DISCBuiltinEndpointSizeLimits *limits, int32_t includeEncapsulation,
    uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCBuiltinTopicSubscriptionData_getMaxSerializedSize(
    const struct DISCBuiltinEndpointSizeLimits *limits, int32_t includeEncapsulation,
    uint32_t currentAlignment) ORX_NOEXCEPT;

/* Bytes of one locator-filter pool buffer, laid out as the locator-filter
 * reader places a value: seqMax filter records first (sizeof of our
 * record), then the 256-byte name area, then an equal share per filter for
 * its expression (expMax characters, the NUL and the byte the reader keeps
 * spare). 0 when seqMax < 1, when expMax is negative or when the size would
 * not fit in 32 bits. */
ORXDllExport uint32_t DISCBuiltin_getLocatorFilterBufferSize(int32_t seqMax, int32_t expMax) ORX_NOEXCEPT;

/* ---- Comparison ------------------------------------------------------------ */

/* 0 when every compared member is equal; else the result of the first
 * differing member: 1 or -1 (first greater or smaller), or what that
 * member's own comparison gives. GUIDs compare word by word unsigned,
 * strings as unsigned bytes (none as empty), 32-bit members signed,
 * durations by seconds then fraction. A received copy whose virtual GUID is
 * its endpoint GUID equals a local sample whose virtual GUID is zero (that
 * order only). Partitions, the group entity id, the lifespan, the durability
 * service, the group virtual GUID and the maximum serialized size do not
 * take part for subscriptions. TypeObjects or type informations that differ
 * give -1 in either order. A data representation of just XCDR equals an
 * empty one (it is not written). With log set, the differing member is
 * logged.
 * A null sample or parameter record compares before any other. */
ORXDllExport int32_t DISCBuiltinTopicPublicationDataPluginSupport_compare(
    const struct DISCBuiltinTopicPublicationData *a, const struct DISCBuiltinTopicPublicationData *b,
    int32_t log) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltinTopicSubscriptionDataPluginSupport_compare(
    const struct DISCBuiltinTopicSubscriptionData *a, const struct DISCBuiltinTopicSubscriptionData *b,
    int32_t log) ORX_NOEXCEPT;

/* Different lengths: first minus second; else the sign of the first
 * differing byte. */
ORXDllExport int32_t DISCBuiltin_compareUserDataQosPolicy(const struct PRESSequenceOctet *a,
                                                          const struct PRESSequenceOctet *b) ORX_NOEXCEPT;
/* -1 when either is missing; then the topic, related topic, filter class
 * and expression (unsigned bytes, none as empty: -1 or 1), the parameter
 * counts (difference), then the parameters one by one. */
ORXDllExport int32_t DISCBuiltin_compareContentFilterProperty(const struct PRESContentFilterProperty *a,
                                                              const struct PRESContentFilterProperty *b) ORX_NOEXCEPT;
/* enable, then the session depth: 1 or -1. */
ORXDllExport int32_t DISCBuiltin_compareTopicQueryPublicationProperty(
    const struct PRESTopicQueryPublicationProperty *a, const struct PRESTopicQueryPublicationProperty *b) ORX_NOEXCEPT;
/* The filter counts (1 or -1; two empty sequences are equal), then per
 * filter: the locator counts (difference), each locator (kind, address,
 * port: its comparison's result), the expression lengths (1 or -1) and the
 * expression bytes (memcmp's value). The filter name is not compared. */
ORXDllExport int32_t PRESSequenceLocatorFilterProperty_compare(
    const struct PRESSequenceLocatorFilterProperty *a, const struct PRESSequenceLocatorFilterProperty *b) ORX_NOEXCEPT;

/* ---- Printing ---------------------------------------------------------------- */

/* A dump of the sample, one member per line, to the log's plain text
 * output: the description and a colon at indent (a bare newline without
 * one), "NULL" for a missing sample, then the members one level deeper. */
ORXDllExport void
DISCBuiltinTopicPublicationDataPluginSupport_print(const struct DISCBuiltinTopicPublicationData *sample,
                                                   const char *description, uint32_t indent) ORX_NOEXCEPT;
ORXDllExport void
DISCBuiltinTopicSubscriptionDataPluginSupport_print(const struct DISCBuiltinTopicSubscriptionData *sample,
                                                    const char *description, uint32_t indent) ORX_NOEXCEPT;

/* The value printers: the caller prints the policy's preamble at level and
 * skips the call for a missing value; these print the members at level + 1
 * unless said otherwise. */
ORXDllExport void DISCBuiltin_printReliabilityQosPolicy(const struct PRESReliabilityQosPolicy *value,
                                                        uint32_t level) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltin_printLivelinessQosPolicy(const struct PRESLivelinessQosPolicy *value,
                                                       uint32_t level) ORX_NOEXCEPT;
/* Prints its own preamble "durabilityQosPolicy" at level, before the kind
 * and again before direct_communication. */
ORXDllExport void DISCBuiltin_printDurabilityQosPolicy(const struct PRESDurabilityQosPolicy *value, const char *unused,
                                                       uint32_t level) ORX_NOEXCEPT;
/* The preamble name at level, then the kind. */
ORXDllExport void DISCBuiltin_printOwnershipQosPolicy(const int32_t *kind, const char *name,
                                                      uint32_t level) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltin_printDeadlineQosPolicy(const struct ORXNtpTime *period, uint32_t level) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltin_printLatencyBudgetQosPolicy(const struct ORXNtpTime *duration,
                                                          uint32_t level) ORX_NOEXCEPT;
/* User, group and topic data. */
ORXDllExport void DISCBuiltin_printUserDataQosPolicy(const struct PRESSequenceOctet *value,
                                                     uint32_t level) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltin_printDataRepresentationQosPolicy(const struct PRESDataRepresentationQosPolicy *value,
                                                               uint32_t level) ORX_NOEXCEPT;
/* The names on one line, separated by commas, quoted; NULL when empty. */
ORXDllExport void DISCBuiltin_printPartitionQosPolicy(const struct PRESSequenceString *value,
                                                      uint32_t level) ORX_NOEXCEPT;
/* The preamble "symmetricCipher" at level + 1, requiredMask at level + 2. */
ORXDllExport void DISCBuiltin_printEndpointSecurityAlgorithms(const struct DISCAlgorithmRequirements *value,
                                                              uint32_t level) ORX_NOEXCEPT;
/* length and maximum, then per property its name, its value and its
 * propagate flag. The value of a property that is not propagated is never
 * printed (such properties may hold secrets): its value line is left out. */
ORXDllExport void DISCBuiltin_printPropertyQosPolicy(const struct PRESPropertyQosPolicy *value,
                                                     uint32_t level) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltin_printProductVersion(const struct PRESProductVersion *value, uint32_t level) ORX_NOEXCEPT;
ORXDllExport void DISCBuiltin_printEntityNameQosPolicy(const struct PRESEntityNameQosPolicy *value,
                                                       uint32_t level) ORX_NOEXCEPT;
/* Its own preamble at level; the filter count at level + 1; per filter at
 * level + 2 the locator count, each locator's transport, address and port
 * at level + 3, then the expression. The filter name is not printed. */
ORXDllExport void DISCBuiltin_printLocatorFilterQosProperty(const struct PRESSequenceLocatorFilterProperty *value,
                                                            const char *unused, uint32_t level) ORX_NOEXCEPT;
/* "name: " at level, then the entity id in hexadecimal. */
ORXDllExport void DISCBuiltin_printObjectId(const uint32_t *value, const char *name, uint32_t level) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_EndpointBuiltinData_h */
