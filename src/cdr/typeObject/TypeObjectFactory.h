/* The TypeObject factory: hands out TypeObjects whose memory is bounded by
 * the participant's resource limits, and takes them back.
 *
 * A TypeObject handed out lives behind an 8-byte header (ORXCdrTypeObjectImpl):
 *   kind 0  one 8-byte-aligned heap buffer (deserialized or duplicated);
 *   kind 1  one buffer of the factory's deserialization pool;
 *   kind 2  a heap structure made from a TypeCode, its library separate.
 * Kinds 0 and 1 are released as a whole; give every TypeObject back with
 * ORXCdrTypeObjectFactory_deleteTypeObject of the factory that made it.
 *
 * The factory takes no lock; use one factory from one thread at a time.
 */
#ifndef cdr_typeObject_TypeObjectFactory_h
#define cdr_typeObject_TypeObjectFactory_h

#include <stdint.h>

#include "log/Export.h"

struct ORXCdrStream;
struct ORXCdrTypeCode;
struct ORXCdrTypeObject;
struct VRAKFastBufferPool;
struct VRAKFastBufferPoolGrowthProperty;

/* allocationKind of the header. */
#define ORX_CDR_TYPE_OBJECT_ALLOCATION_HEAP_BUFFER 0u
#define ORX_CDR_TYPE_OBJECT_ALLOCATION_POOL_BUFFER 1u
#define ORX_CDR_TYPE_OBJECT_ALLOCATION_FROM_TYPECODE 2u
/* Bytes of the header before every TypeObject the factory hands out. */
#define ORX_CDR_TYPE_OBJECT_IMPL_HEADER_SIZE 8
/* The maximum deserialized length a factory given "no maximum" (-1)
 * enforces for received TypeObjects: 1 MiB. */
#define ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT (1024 * 1024)

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeObjectFactory {
    struct VRAKFastBufferPool *deserializationPool; /* null when max or threshold is 0 */
    struct VRAKFastBufferPool *serializationPool;   /* made on first pooled request */
    int32_t maxSerializedLength;                    /* -1 none, 0 never serialize */
    int32_t maxDeserializedSize;                    /* header included; -1 none, 0 never */
    int32_t serializationThreshold;
    int32_t deserializationThreshold; /* header included */
};

struct ORXCdrTypeObjectImplHeader {
    uint32_t allocationKind;
    int32_t deserializedSize; /* bytes behind the header; -1 for kind 2 */
};

ORXDllExport struct ORXCdrTypeObjectFactory *
ORXCdrTypeObjectFactory_new(int32_t maxSerializedLength, int32_t maxDeserializedLength, int32_t serializationThreshold,
                            int32_t deserializationThreshold,
                            const struct VRAKFastBufferPoolGrowthProperty *growth) ORX_NOEXCEPT;
ORXDllExport void ORXCdrTypeObjectFactory_delete(struct ORXCdrTypeObjectFactory *self) ORX_NOEXCEPT;

ORXDllExport void *ORXCdrTypeObjectFactory_getSerializationBuffer(struct ORXCdrTypeObjectFactory *self,
                                                                  uint32_t length) ORX_NOEXCEPT;
ORXDllExport void ORXCdrTypeObjectFactory_returnSerializationBuffer(struct ORXCdrTypeObjectFactory *self, void *buffer,
                                                                    uint32_t length) ORX_NOEXCEPT;
ORXDllExport void *ORXCdrTypeObjectFactory_getDeserializationBufferWithParams(struct ORXCdrTypeObjectFactory *self,
                                                                              uint32_t length,
                                                                              uint8_t dynamic) ORX_NOEXCEPT;
ORXDllExport void *ORXCdrTypeObjectFactory_getDeserializationBuffer(struct ORXCdrTypeObjectFactory *self,
                                                                    uint32_t length) ORX_NOEXCEPT;
ORXDllExport void ORXCdrTypeObjectFactory_returnDeserializationBuffer(struct ORXCdrTypeObjectFactory *self,
                                                                      void *buffer, uint32_t length) ORX_NOEXCEPT;

/* An empty TypeObject with room for deserializedSize bytes (header not
 * counted), or null. */
ORXDllExport struct ORXCdrTypeObject *
ORXCdrTypeObjectFactory_createTypeObjectBuffer(struct ORXCdrTypeObjectFactory *self, int32_t deserializedSize,
                                               uint8_t forceDynamic) ORX_NOEXCEPT;
ORXDllExport struct ORXCdrTypeObject *
ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(struct ORXCdrTypeObjectFactory *self,
                                                     const struct ORXCdrTypeCode *typeCode) ORX_NOEXCEPT;
ORXDllExport struct ORXCdrTypeObject *
ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(struct ORXCdrTypeObjectFactory *self, uint8_t key[16],
                                                           const struct ORXCdrTypeCode *typeCode) ORX_NOEXCEPT;
/* Reads a serialized TypeObject body at the stream's cursor (byte order set
 * by whoever read the encapsulation header) into one buffer; key (may be
 * null) receives the root's key. The cursor ends after the body.
 * A factory made with no maximum deserialized length (-1) still refuses
 * received TypeObjects that need more than
 * ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT bytes. */
ORXDllExport struct ORXCdrTypeObject *
ORXCdrTypeObjectFactory_deserializeTypeObject(struct ORXCdrTypeObjectFactory *self, uint8_t key[16],
                                              struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport struct ORXCdrTypeObject *ORXCdrTypeObjectFactory_duplicateTypeObject(
    struct ORXCdrTypeObjectFactory *self, const struct ORXCdrTypeObject *typeObject, uint8_t forceDynamic) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXCdrTypeObjectFactory_deleteTypeObject(struct ORXCdrTypeObjectFactory *self,
                                                              struct ORXCdrTypeObject *typeObject) ORX_NOEXCEPT;
ORXDllExport int32_t ORXCdrTypeObjectFactory_getTypeObjectDeserializedSize(
    struct ORXCdrTypeObjectFactory *self, const struct ORXCdrTypeObject *typeObject) ORX_NOEXCEPT;
/* The key under which a TypeObject with this root is filed. */
ORXDllExport void ORXCdrTypeObjectFactory_keyFromTypeId(uint8_t key[16], uint16_t kind, uint64_t value) ORX_NOEXCEPT;

ORXDllExport uint8_t ORXCdrTypeObject_serialize(void *endpointData, const struct ORXCdrTypeObject *self,
                                                struct ORXCdrStream *stream, uint8_t serializeEncapsulation,
                                                uint16_t encapsulationId, uint8_t serializeSample,
                                                void *options) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXCdrTypeObject_getSerializedSampleSize(void *endpointData, uint8_t includeEncapsulation,
                                                               uint16_t encapsulationId, uint32_t currentAlignment,
                                                               const struct ORXCdrTypeObject *self) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* cdr_typeObject_TypeObjectFactory_h */
