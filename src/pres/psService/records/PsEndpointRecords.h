/* The read-only identity of a local writer or reader record: protocol and
 * product version, data tags, topic and type names with at most one alias
 * each, type-object references and the kind mask, with the compare that
 * refuses a property change touching any of them.
 *
 * Records are zero-filled when created, so that byte-wise compares of two
 * records hold. Any thread; callers hold the record's area.
 */
#ifndef pres_psService_PsEndpointRecords_h
#define pres_psService_PsEndpointRecords_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ProductVersion.h"
#include "pres/common/PropertyList.h"
#include "vrak/table/WeakReference.h"

/* Names kept per record: the name, then at most one alias. */
#define PRES_PS_ENDPOINT_NAME_COUNT_MAX 2

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESPsServiceWriterRO;
struct PRESPsWriterProperty;
struct PRESPsReaderProperty;
struct PRESPsSubscriptionParameter;
struct PRESSequenceString;
struct DISCBuiltinEndpointParameter;
struct VRAKWorker;

struct PRESPsServiceEndpointRO {
    uint16_t protocolVersion; /* major in the high byte */
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
    struct PRESDataTagQosPolicy dataTagQosPolicy;
    struct VRAKWeakReference topicNames[PRES_PS_ENDPOINT_NAME_COUNT_MAX];
    int32_t topicNameCount; /* valid entries of topicNames: 1 or 2 */
    int32_t useAliasAsPrimaryName;
    struct VRAKWeakReference typeNames[PRES_PS_ENDPOINT_NAME_COUNT_MAX];
    int32_t typeNameCount;
    /* References into the participant's TypeObject tables; not compared. */
    struct VRAKWeakReference typeObjectV1;
    struct VRAKWeakReference minimalTypeObjectV2;
    struct VRAKWeakReference completeTypeObjectV2;
    uint16_t endpointKindMask; /* PRES_PS_ENDPOINT_KIND_* (PsEndpointProperty.h) */
};

/* A reader's read-only area is the endpoint record itself. */
#define PRESPsServiceReaderRO PRESPsServiceEndpointRO

/* Compares in this order, the first difference deciding and logged as an
 * immutable property: protocol version and vendor id (unsigned, 1 or -1),
 * product version (difference of the first differing octet), data tags,
 * topic name count, each topic name reference, useAliasAsPrimaryName
 * (difference), type name count, each type name reference. Only the
 * counted references are compared, at most PRES_PS_ENDPOINT_NAME_COUNT_MAX
 * of them. 0 when equal. */
ORXDllExport int32_t PRESPsServiceEndpointRO_compare(const struct PRESPsServiceEndpointRO *left,
                                                     const struct PRESPsServiceEndpointRO *right) ORX_NOEXCEPT;
/* The endpoint compare, then the kind mask (unsigned, 1 or -1). */
ORXDllExport int32_t PRESPsServiceReaderRO_compare(const struct PRESPsServiceEndpointRO *left,
                                                   const struct PRESPsServiceEndpointRO *right) ORX_NOEXCEPT;
/* The same over the endpoint identity of two writer records
 * (PRESPsServiceWriterRO, PsServiceRecords.h), "writer kind mask". */
ORXDllExport int32_t PRESPsServiceWriterRO_compare(const struct PRESPsServiceWriterRO *left,
                                                   const struct PRESPsServiceWriterRO *right) ORX_NOEXCEPT;

/* ---- Copies between a property and the read-only area (PsEndpointROCopy.cpp) ---- */

/* The identity a participant gives all its endpoints. */
struct PRESPsEndpointVersion {
    uint16_t protocolVersion; /* major in the high byte */
    uint16_t vendorId;
    struct PRESProductVersion productVersion;
};

/* The references a new RO record takes as given (the type-object ones may
 * be invalid). */
struct PRESPsEndpointROReferences {
    struct VRAKWeakReference topicName;
    struct VRAKWeakReference typeName;
    struct VRAKWeakReference typeObjectV1;
    struct VRAKWeakReference minimalTypeObjectV2;
    struct VRAKWeakReference completeTypeObjectV2;
};

/* Puts primary into names[0] and at most one alias (the first string of
 * aliases) into names[1]; *count becomes 1 plus the alias kept. An empty
 * sequence (length 0 or no buffer) keeps no alias. lookupOnly: the alias is
 * only looked up in the participant's string table (not found: no alias,
 * still 1); otherwise it is registered there, and the record holds one
 * reference on it. 0 (logged) when the table fails; names and *count are
 * then as before. */
ORXDllExport int32_t PRESPsServiceEndpointRO_copyAliases(
    struct VRAKWeakReference names[PRES_PS_ENDPOINT_NAME_COUNT_MAX], int32_t *count,
    struct PRESParticipant *participant, const struct PRESSequenceString *aliases,
    const struct VRAKWeakReference *primary, int32_t lookupOnly, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The alias references a record is given instead of registering them
 * itself (an invalid reference: no alias). Registered before the caller
 * locks the service's tables: the participant's string table ranks below
 * them. */
struct PRESPsEndpointROAliases {
    struct VRAKWeakReference topicAlias;
    struct VRAKWeakReference typeAlias;
};

/* Registers the first topic and type alias of the parameter in the
 * participant's string table (one reference each); an empty sequence
 * leaves its reference invalid. 0 (logged) with nothing held. */
ORXDllExport int32_t PRESPsServiceEndpointRO_registerAliases(struct PRESPsEndpointROAliases *aliases,
                                                             const struct DISCBuiltinEndpointParameter *parameter,
                                                             struct PRESParticipant *participant,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Drops the references aliases holds and leaves them invalid. */
ORXDllExport void PRESPsServiceEndpointRO_unregisterAliases(struct PRESPsEndpointROAliases *aliases,
                                                            struct PRESParticipant *participant,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* As PRESPsServiceEndpointRO_copyFromProperty without lookupOnly, but the
 * names take the given alias references instead of registering the
 * parameter's aliases (the string table is not touched). On success ro
 * holds those references (released with PRESPsServiceEndpointRO_releaseAliases);
 * on failure ro is as it was and the caller still holds them. */
ORXDllExport int32_t PRESPsServiceEndpointRO_copyFromPropertyWithAliases(
    struct PRESPsServiceEndpointRO *ro, const struct DISCBuiltinEndpointParameter *parameter,
    int32_t useAliasAsPrimaryName, const struct PRESPsEndpointVersion *version,
    const struct PRESPsEndpointROReferences *references, const struct PRESPsEndpointROAliases *aliases,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Fills ro from the parameter (data tags, names with their aliases),
 * the participant's version and the references. lookupOnly builds a record
 * for comparison only: the data-tag header points at the parameter's
 * storage and no alias is registered. Otherwise the data tags are copied
 * into the storage ro's dataTagQosPolicy already has. Unlike a copy that
 * stops half-way, a failure leaves ro as it was, except that an alias
 * registered before a later failure is released again. */
ORXDllExport int32_t PRESPsServiceEndpointRO_copyFromProperty(
    struct PRESPsServiceEndpointRO *ro, const struct DISCBuiltinEndpointParameter *parameter,
    int32_t useAliasAsPrimaryName, const struct PRESPsEndpointVersion *version, struct PRESParticipant *participant,
    const struct PRESPsEndpointROReferences *references, int32_t lookupOnly, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The endpoint copy, then the property's kind mask. */
ORXDllExport int32_t PRESPsServiceWriterRO_copyFromProperty(struct PRESPsServiceEndpointRO *ro,
                                                            const struct PRESPsWriterProperty *property,
                                                            const struct PRESPsEndpointVersion *version,
                                                            struct PRESParticipant *participant,
                                                            const struct PRESPsEndpointROReferences *references,
                                                            int32_t lookupOnly, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceReaderRO_copyFromProperty(struct PRESPsServiceEndpointRO *ro,
                                                            const struct PRESPsReaderProperty *property,
                                                            const struct PRESPsEndpointVersion *version,
                                                            struct PRESParticipant *participant,
                                                            const struct PRESPsEndpointROReferences *references,
                                                            int32_t lookupOnly, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Releases what a record made without lookupOnly holds in the string
 * table (the alias references); the names themselves are the creator's. */
ORXDllExport void PRESPsServiceEndpointRO_releaseAliases(struct PRESPsServiceEndpointRO *ro,
                                                         struct PRESParticipant *participant,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Writes the versions into parameter; fills its type information (when it
 * has one and the complete TypeObject v2 reference is valid). shallow: the
 * data-tag header points at ro's storage and the TypeObject v1 is set from
 * the participant's table; otherwise the tags are copied into the
 * parameter's storage when it has any, and no TypeObject is set. */
ORXDllExport int32_t PRESPsServiceEndpointRO_copyToParameter(const struct PRESPsServiceEndpointRO *ro,
                                                             struct DISCBuiltinEndpointParameter *parameter,
                                                             struct PRESParticipant *participant, int32_t shallow,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The kind mask, the parameter part above and useAliasAsPrimaryName. */
ORXDllExport int32_t PRESPsServiceWriterRO_copyToProperty(const struct PRESPsServiceEndpointRO *ro,
                                                          struct PRESPsWriterProperty *property,
                                                          struct PRESParticipant *participant, int32_t shallow,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceReaderRO_copyToProperty(const struct PRESPsServiceEndpointRO *ro,
                                                          struct PRESPsReaderProperty *property,
                                                          struct PRESParticipant *participant, int32_t shallow,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The record's topic and type names into the caller's buffers (at most 255
 * characters each; 256 bytes), the other name of each pair into the alias
 * sequences (optional; they get heap buffers the caller finalizes with
 * PRESSequenceString_finalize). copyTopicStrings hands the alias out as the
 * name when the record announces under its alias; copyPrimaryTopicStrings
 * always gives the names first. 0 (logged) for a stale reference or a
 * name that does not fit. */
ORXDllExport int32_t PRESPsServiceEndpointRO_copyTopicStrings(const struct PRESPsServiceEndpointRO *ro,
                                                              struct PRESParticipant *participant, char *topicName,
                                                              char *typeName, struct PRESSequenceString *topicAliases,
                                                              struct PRESSequenceString *typeAliases,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsServiceEndpointRO_copyPrimaryTopicStrings(const struct PRESPsServiceEndpointRO *ro,
                                                                     struct PRESParticipant *participant,
                                                                     char *topicName, char *typeName,
                                                                     struct PRESSequenceString *topicAliases,
                                                                     struct PRESSequenceString *typeAliases,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointRecords_h */
