/* Parameter value serializers of the builtin topic data: first-generation
 * TypeObjects sent compressed (TypeObjectLb). Conventions as in
 * QosParameters.h.
 *
 * On the wire: compression class id, uncompressed size U, compressed length
 * K (signed 32-bit each, aligned to 4), then K compressed bytes of the
 * TypeObject serialized without an encapsulation header in the parameter
 * stream's byte order. Class ids: -1 and 1 zlib, 2 bzip2, 3 lz4. Also the
 * reader of the XTypes TypeInformation. */
#ifndef disc_builtin_TypeParameters_h
#define disc_builtin_TypeParameters_h

#include <stdint.h>

#include "log/Export.h"

/* The compression level the writer asks of the plug-in (its highest). */
#define DISC_BUILTIN_TYPE_OBJECT_COMPRESSION_LEVEL 10
#define DISC_BUILTIN_COMPRESSION_CLASS_ZLIB_DEFAULT (-1)

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct ORXCdrTypeObject;
struct ORXCdrTypeObjectFactory;
struct ORXXCdrInterpreterPrograms;
struct VRAKFastBufferPool;
struct DDS_XTypes_TypeInformation;

/* What the TypeObjectLb writer is given besides the TypeObject. */
struct DISCTypeObjectLbSettings {
    struct ORXCdrTypeObjectFactory *factory;
    int32_t compressionClassId;
};

/* value: the TypeObject; endpointPluginQos: struct DISCTypeObjectLbSettings. */
int32_t DISCBuiltin_serializeTypeObjectLb(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                          int32_t serializeEncapsulation, uint16_t encapsulationId,
                                          int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
/* The TypeObject (the factory's, deleted with it), or null. Refused: an
 * invalid class id; a negative U or K; K beyond the bytes left in the
 * parameter; U beyond the factory's maximum deserialized length, or, when
 * that is unlimited, beyond ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT;
 * data that does not uncompress to exactly U bytes. key (may be null)
 * receives the root's key. */
struct ORXCdrTypeObject *DISCBuiltin_deserializeTypeObjectLb(void *endpointData, struct ORXCdrStream *stream,
                                                             struct ORXCdrTypeObjectFactory *factory,
                                                             uint8_t key[16]) ORX_NOEXCEPT;

/* The XTypes TypeInformation of an endpoint, read as an XCDR2 parameter list
 * in the stream's byte order (encapsulation id 11 little-endian, 10
 * big-endian) with the TypeInformation program set into one buffer of pool
 * (buffers of sizeof(DDS_XTypes_TypeInformation); a pool of smaller buffers
 * is refused). The buffer, or null; a failed read finalizes what it read and
 * gives the buffer back. */
struct DDS_XTypes_TypeInformation *
DISCBuiltin_deserializeTypeInformation(struct ORXCdrStream *stream, struct VRAKFastBufferPool *pool,
                                       struct ORXXCdrInterpreterPrograms *programs) ORX_NOEXCEPT;
/* Finalizes a TypeInformation read above and gives its buffer back. */
void DISCBuiltin_deleteTypeInformation(struct VRAKFastBufferPool *pool,
                                       struct DDS_XTypes_TypeInformation *typeInformation) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_TypeParameters_h */
