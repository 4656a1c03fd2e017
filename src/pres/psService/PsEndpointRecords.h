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

struct PRESPsServiceWriterRO;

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

ORX_EXTERN_C_END

#endif /* pres_psService_PsEndpointRecords_h */
