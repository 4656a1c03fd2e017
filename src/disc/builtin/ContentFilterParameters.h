/* Parameter value serializers of the builtin topic data: the content filter
 * property of a subscription. Conventions as in QosParameters.h.
 *
 * On the wire: the content-filtered topic name, the related topic name, the
 * filter class name and the filter expression (CDR strings), the parameter
 * count (signed 32-bit) and that many parameters (CDR strings), each aligned
 * to 4 from the value's start. A received value keeps every string in one
 * pool buffer, each placed directly behind the previous one's NUL. */
#ifndef disc_builtin_ContentFilterParameters_h
#define disc_builtin_ContentFilterParameters_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ContentFilterProperty.h"

/* What the writer's budget adds to the configured maximum length. */
#define DISC_BUILTIN_CONTENT_FILTER_BUDGET_EXTRA 67
/* The bound of each of the five empty strings sent for no filter. */
#define DISC_BUILTIN_CONTENT_FILTER_EMPTY_BOUND 10u

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct VRAKFastBufferPool;

/* The figure the content filter writer takes as its first argument: the
 * content filter property's maximum serialized length (resource limit). */
struct DISCContentFilterLimit {
    int32_t propertyMaxLength;
};

/* endpointData: struct DISCContentFilterLimit; value: struct
 * PRESContentFilterProperty. No content-filtered topic name: five empty
 * strings. Otherwise every string is bounded by what is left of the budget
 * (maximum length + 67), and at least 3 bytes of it must be left at the end. */
int32_t DISCBuiltin_serializeContentFilterProperty(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                                   int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                   int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
/* Reads the value into one pool buffer (maximum: the pool's buffer size).
 * Refused: no pool or no free buffer; a value that already holds a buffer
 * (a second occurrence: the first buffer stays with the value); an empty
 * content-filtered topic, related topic or filter class name; a negative
 * parameter count; a string that does not fit the buffer or the parameter,
 * or holds a NUL before its end (the parameters are told apart by their
 * NULs). A string sent as a bare length word of 0 is read as "" and needs
 * the byte of its NUL like any other: one that finds the buffer full is
 * refused (it used to be stored behind the buffer's end). A refused read
 * gives its buffer back and leaves the value without one. */
int32_t DISCBuiltin_deserializeContentFilterProperty(struct VRAKFastBufferPool *pool,
                                                     struct PRESContentFilterProperty *value,
                                                     struct ORXCdrStream *stream) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_ContentFilterParameters_h */
