/* Parameter value serializers of the builtin topic data: name/value
 * property lists (the property list of participants and endpoints, and the
 * data tags of endpoints). On the wire: a count aligned to 4, then per entry
 * the name and the value as CDR strings. Conventions as in QosParameters.h. */
#ifndef disc_builtin_PropertyParameters_h
#define disc_builtin_PropertyParameters_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/PropertyList.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct VRAKFastBufferPool;

/* The figure the property writers take as their first argument: the string
 * budget of the list, in bytes of the value. */
struct DISCPropertyBudget {
    int32_t stringBudget;
};

/* Writes the list (only propagated entries when propagatedOnly is set); each
 * string's bound is the budget minus the bytes written so far. */
int32_t DISCBuiltin_serializePropertyQosPolicy(struct ORXCdrStream *stream, const struct PRESSequenceProperty *list,
                                               int32_t budget, int32_t propagatedOnly) ORX_NOEXCEPT;
/* endpointData: struct DISCPropertyBudget; value: struct
 * PRESPropertyQosPolicy; propagated entries only. */
ORXDllExport int32_t DISCBuiltin_serializePropertyQosPolicyI(void *endpointData, const void *value,
                                                             struct ORXCdrStream *stream,
                                                             int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                             int32_t serializeSample,
                                                             void *endpointPluginQos) ORX_NOEXCEPT;
/* endpointData: struct DISCPropertyBudget; value: struct
 * PRESDataTagQosPolicy; every entry. */
int32_t DISCBuiltin_serializeDataTagQosPolicy(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                              int32_t serializeEncapsulation, uint16_t encapsulationId,
                                              int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
/* Reads at most maxCount entries into one pool buffer: maxCount elements,
 * then a string area of stringCapacity bytes. Refuses a value that already
 * holds entries, and a pool whose buffers cannot hold that layout. Without a
 * pool or a free buffer the list is left empty and the read succeeds; a list
 * cut short by its limits keeps the entries that fit. isProperty: 1 for
 * properties (read entries are marked propagated), 0 for data tags. */
int32_t DISCBuiltin_deserializePropertyQosPolicyI(struct ORXCdrStream *stream, struct PRESSequenceProperty *value,
                                                  struct VRAKFastBufferPool *pool, uint32_t maxCount,
                                                  uint32_t stringCapacity, int32_t isProperty,
                                                  const char *entityName) ORX_NOEXCEPT;
/* Bytes of one element from currentAlignment: 0 when not propagated. */
uint32_t DISCBuiltin_getPropertySerializedSize(void *endpointData, int32_t includeEncapsulation,
                                               uint16_t encapsulationId, uint32_t currentAlignment,
                                               const void *element) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_PropertyParameters_h */
