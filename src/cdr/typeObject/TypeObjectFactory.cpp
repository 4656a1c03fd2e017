/* The TypeObject factory.
 *
 * Records: the factory (heap structure) owns its two buffer pools. Every
 * TypeObject it hands out sits 8 bytes into its allocation, behind an
 * ORXCdrTypeObjectImplHeader that says how to release it. The factory takes
 * no lock; the serialization pool is created on first use, so one factory
 * must not be used from two threads at once.
 *
 * Sizes that come from received data are computed in 64 bits and checked
 * against the factory's maximum before any buffer is asked for. A factory
 * without a maximum (-1) still bounds received TypeObjects by
 * ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT, so one announcement
 * cannot make the process allocate gigabytes.
 */
#include "cdr/typeObject/TypeObjectFactory.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObject_impl.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"

namespace {

constexpr uint32_t HEADER = ORX_CDR_TYPE_OBJECT_IMPL_HEADER_SIZE;

ORXCdrTypeObjectImplHeader *headerOf(const ORXCdrTypeObject *t) noexcept
{
    return reinterpret_cast<ORXCdrTypeObjectImplHeader *>((char *)t - HEADER);
}

/* The heap record that holds the header and a TypeObject made from a TypeCode. */
struct ORXCdrTypeObjectImpl {
    ORXCdrTypeObjectImplHeader header;
    ORXCdrTypeObject typeObject;
};
static_assert(offsetof(ORXCdrTypeObjectImpl, typeObject) == ORX_CDR_TYPE_OBJECT_IMPL_HEADER_SIZE, "header size");

} // namespace

extern "C" ORXCdrTypeObjectFactory *
ORXCdrTypeObjectFactory_new(int32_t maxSerializedLength, int32_t maxDeserializedLength, int32_t serializationThreshold,
                            int32_t deserializationThreshold, const VRAKFastBufferPoolGrowthProperty *growth) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectFactory_new";
    ORXCdrTypeObjectFactory *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, ORXCdrTypeObjectFactory)) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObjectFactory structure");
        return nullptr;
    }
    memset(self, 0, sizeof(*self));
    auto withHeader = [](int32_t v) noexcept {
        return v > 0 && v <= INT32_MAX - (int32_t)HEADER ? v + (int32_t)HEADER : v;
    };
    self->maxSerializedLength = maxSerializedLength;
    self->maxDeserializedSize = withHeader(maxDeserializedLength);
    self->serializationThreshold = serializationThreshold;
    self->deserializationThreshold = withHeader(deserializationThreshold);
    if (maxDeserializedLength == 0 || deserializationThreshold <= 0) {
        return self;
    }
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    if (growth != nullptr) {
        property.growth = *growth;
    }
    self->deserializationPool =
        VRAKFastBufferPool_newWithParams(self->deserializationThreshold, 8, nullptr, nullptr, nullptr, nullptr,
                                         &property, "ORXCdrTypeObjectImpl_ALIGNMENT", 0);
    if (self->deserializationPool == nullptr) {
        ORXCdrTypeObject_logError("ORXCdrTypeObjectFactory_initialize", ORX_LOG_CREATION_FAILURE_s, "fast buffer pool");
        ORXOsapiHeap_freeStructure(self);
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObjectFactory structure");
        return nullptr;
    }
    return self;
}

extern "C" void ORXCdrTypeObjectFactory_delete(ORXCdrTypeObjectFactory *self) noexcept
{
    if (self == nullptr) {
        return;
    }
    if (self->deserializationPool != nullptr) {
        VRAKFastBufferPool_delete(self->deserializationPool);
    }
    if (self->serializationPool != nullptr) {
        VRAKFastBufferPool_delete(self->serializationPool);
    }
    ORXOsapiHeap_freeStructure(self);
}

extern "C" void *ORXCdrTypeObjectFactory_getSerializationBuffer(ORXCdrTypeObjectFactory *self, uint32_t length) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectFactory_getSerializationBuffer";
    if (length == 0 || (self->maxSerializedLength != -1 && (int64_t)self->maxSerializedLength < (int64_t)length)) {
        return nullptr;
    }
    void *buffer = nullptr;
    if ((int64_t)self->serializationThreshold < (int64_t)length) {
        if (!ORXOsapiHeap_allocateBufferAligned(&buffer, length, 8)) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject serialization dynamic buffer");
            return nullptr;
        }
        return buffer;
    }
    if (self->serializationPool == nullptr) {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth = {1, 4, 1};
        property.zeroBufferContent = 1;
        self->serializationPool =
            VRAKFastBufferPool_newWithParams(self->serializationThreshold, 8, nullptr, nullptr, nullptr, nullptr,
                                             &property, "ORXOsapiAlignment_getAlignmentOf(struct ORXCdrTypeObject)", 0);
        if (self->serializationPool == nullptr) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "fast buffer pool");
            return nullptr;
        }
    }
    buffer = VRAKFastBufferPool_getBufferWithSize(self->serializationPool, -1);
    if (buffer == nullptr) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject serialization fast buffer");
    }
    return buffer;
}

extern "C" void ORXCdrTypeObjectFactory_returnSerializationBuffer(ORXCdrTypeObjectFactory *self, void *buffer,
                                                                  uint32_t length) noexcept
{
    if (buffer == nullptr) {
        return;
    }
    if ((int64_t)length <= (int64_t)self->serializationThreshold && self->serializationPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(self->serializationPool, buffer);
    } else {
        ORXOsapiHeap_freeBufferAligned(buffer);
    }
}

extern "C" void *ORXCdrTypeObjectFactory_getDeserializationBufferWithParams(ORXCdrTypeObjectFactory *self,
                                                                            uint32_t length, uint8_t dynamic) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectFactory_getDeserializationBufferWithParams";
    if (length == 0 || (self->maxDeserializedSize != -1 && (int64_t)self->maxDeserializedSize < (int64_t)length)) {
        return nullptr;
    }
    void *buffer = nullptr;
    if (dynamic) {
        if (!ORXOsapiHeap_allocateBufferAligned(&buffer, length, 8)) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject deserialization dynamic buffer");
            return nullptr;
        }
        return buffer;
    }
    if (self->deserializationPool == nullptr || (int64_t)length > (int64_t)self->deserializationThreshold) {
        return nullptr;
    }
    buffer = VRAKFastBufferPool_getBufferWithSize(self->deserializationPool, -1);
    if (buffer == nullptr) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject deserialization fast buffer");
    }
    return buffer;
}

extern "C" void *ORXCdrTypeObjectFactory_getDeserializationBuffer(ORXCdrTypeObjectFactory *self,
                                                                  uint32_t length) noexcept
{
    return ORXCdrTypeObjectFactory_getDeserializationBufferWithParams(
        self, length, (uint8_t)((int64_t)self->deserializationThreshold < (int64_t)length));
}

extern "C" void ORXCdrTypeObjectFactory_returnDeserializationBuffer(ORXCdrTypeObjectFactory *self, void *buffer,
                                                                    uint32_t length) noexcept
{
    if (buffer == nullptr) {
        return;
    }
    if ((int64_t)length <= (int64_t)self->deserializationThreshold && self->deserializationPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(self->deserializationPool, buffer);
    } else {
        ORXOsapiHeap_freeBufferAligned(buffer);
    }
}

extern "C" ORXCdrTypeObject *ORXCdrTypeObjectFactory_createTypeObjectBuffer(ORXCdrTypeObjectFactory *self,
                                                                            int32_t deserializedSize,
                                                                            uint8_t forceDynamic) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectFactory_createTypeObjectBuffer";
    const int64_t total = (int64_t)deserializedSize + HEADER;
    if (deserializedSize < 0 || total > INT32_MAX) {
        ORXCdrTypeObject_logFree(ORX_LOG_BIT_ERROR, METHOD, "%s:TypeObject deserialized size (%lld) < 0\n", METHOD,
                                 (long long)total);
        return nullptr;
    }
    if (self->maxDeserializedSize != -1 && self->maxDeserializedSize < total) {
        ORXCdrTypeObject_logFree(ORX_LOG_BIT_WARNING, METHOD,
                                 "%s:TypeObject deserialized size (%d) exceeds maximum (%d). Increase "
                                 "participant.resource_limits.type_object_max_deserialized_length\n",
                                 METHOD, (int)total, self->maxDeserializedSize);
        return nullptr;
    }
    const bool dynamic = forceDynamic || self->deserializationPool == nullptr || self->deserializationThreshold < total;
    char *buffer = static_cast<char *>(
        ORXCdrTypeObjectFactory_getDeserializationBufferWithParams(self, (uint32_t)total, (uint8_t)dynamic));
    if (buffer == nullptr) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject");
        return nullptr;
    }
    auto *header = reinterpret_cast<ORXCdrTypeObjectImplHeader *>(buffer);
    header->allocationKind =
        dynamic ? ORX_CDR_TYPE_OBJECT_ALLOCATION_HEAP_BUFFER : ORX_CDR_TYPE_OBJECT_ALLOCATION_POOL_BUFFER;
    header->deserializedSize = deserializedSize;
    return reinterpret_cast<ORXCdrTypeObject *>(buffer + HEADER);
}

extern "C" ORXCdrTypeObject *
ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(ORXCdrTypeObjectFactory *, const ORXCdrTypeCode *typeCode) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode";
    ORXCdrTypeObjectImpl *impl = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&impl, struct ORXCdrTypeObjectImpl)) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject structure");
        return nullptr;
    }
    memset(impl, 0, sizeof(*impl));
    impl->header.allocationKind = ORX_CDR_TYPE_OBJECT_ALLOCATION_FROM_TYPECODE;
    impl->header.deserializedSize = -1;
    if (ORXCdrTypeObject_createFromTypeCode(&impl->typeObject, typeCode) == nullptr) {
        ORXCdrTypeObject_logWarning(METHOD, ORX_LOG_ANY_FAILURE_s, "Convert from TypeCode");
        ORXOsapiHeap_freeStructure(impl);
        return nullptr;
    }
    return &impl->typeObject;
}

extern "C" void ORXCdrTypeObjectFactory_keyFromTypeId(uint8_t key[16], uint16_t kind, uint64_t value) noexcept
{
    memset(key, 0, 16);
    if (ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(kind)) {
        const uint16_t v = (uint16_t)value;
        memcpy(key, &v, 2);
    } else {
        memcpy(key, &value, 8);
    }
}

static void fillKey(uint8_t key[16], const ORXCdrTypeObject *t) noexcept
{
    if (key != nullptr) {
        ORXCdrTypeObjectFactory_keyFromTypeId(key, t->the_type.kind,
                                              ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(t->the_type.kind)
                                                  ? t->the_type.value.primitive_type_id
                                                  : t->the_type.value.constructed_type_id);
    }
}

extern "C" ORXCdrTypeObject *ORXCdrTypeObjectFactory_deserializeTypeObject(ORXCdrTypeObjectFactory *self,
                                                                           uint8_t key[16],
                                                                           ORXCdrStream *stream) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectFactory_deserializeTypeObject";
    uint64_t size = 0;
    if (self == nullptr || !ORXCdrTypeObjectPlugin_getDeserializedSampleSize(stream, &size)) {
        return nullptr;
    }
    if (size >= 0x80000000ull) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                                     "%s value (%llu) exceeds max. representable %s.\n", "deserializedSize",
                                     (unsigned long long)size, "INT32");
        return nullptr;
    }
    if (self->maxDeserializedSize == -1 &&
        size + HEADER > (uint64_t)ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT) {
        ORXCdrTypeObject_logFree(ORX_LOG_BIT_WARNING, METHOD,
                                 "%s:TypeObject deserialized size (%d) exceeds maximum (%d). Increase "
                                 "participant.resource_limits.type_object_max_deserialized_length\n",
                                 METHOD, (int)(size + HEADER), (int)ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT);
        return nullptr;
    }
    ORXCdrTypeObject *t = ORXCdrTypeObjectFactory_createTypeObjectBuffer(self, (int32_t)size, 0);
    if (t == nullptr) {
        return nullptr;
    }
    ORXCdrDesBuffer buffer = {size, reinterpret_cast<char *>(t), reinterpret_cast<char *>(t), 0};
    ORXCdrTypeObject *read = nullptr;
    if (!ORXCdrTypeObjectPlugin_deserialize(nullptr, &read, stream, &buffer) || read != t) {
        ORXCdrTypeObjectFactory_deleteTypeObject(self, t);
        return nullptr;
    }
    fillKey(key, t);
    return t;
}

extern "C" ORXCdrTypeObject *ORXCdrTypeObjectFactory_duplicateTypeObject(ORXCdrTypeObjectFactory *self,
                                                                         const ORXCdrTypeObject *source,
                                                                         uint8_t forceDynamic) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectFactory_duplicateTypeObject";
    const int32_t size = headerOf(source)->deserializedSize;
    if (size < 0) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                                     "%s value (%u) exceeds max. representable %s.\n", "typeObject->deserializedSize",
                                     (unsigned)size, "INT32");
        return nullptr;
    }
    ORXCdrTypeObject *t = ORXCdrTypeObjectFactory_createTypeObjectBuffer(self, size, forceDynamic);
    if (t == nullptr) {
        ORXCdrTypeObject_logError(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject buffer");
        return nullptr;
    }
    memset(t, 0, (size_t)size);
    ORXCdrDesBuffer buffer = {(uint64_t)size, reinterpret_cast<char *>(t), reinterpret_cast<char *>(t), 0};
    auto *record = static_cast<ORXCdrTypeObject *>(ORXCdrDesBuffer_carve(&buffer, sizeof(ORXCdrTypeObject), 8));
    auto *library = static_cast<ORXCdrTypeObjectTypeLibrary *>(
        ORXCdrDesBuffer_carve(&buffer, sizeof(ORXCdrTypeObjectTypeLibrary), 8));
    bool ok = record != nullptr && library != nullptr && source->library != nullptr;
    if (ok) {
        record->library = library;
        ok = ORXCdrTypeObjectTypeLibrary_copyIntoDesBuffer(library, &buffer, source->library) &&
             ORXCdrTypeObjectTypeId_copy(&record->the_type, &source->the_type);
    }
    if (!ok) {
        ORXCdrTypeObject_logError("ORXCdrTypeObjectFactory_copyTypeObject", ORX_LOG_ANY_FAILURE_s, "copy TypeObject");
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "TypeObject V1");
        ORXCdrTypeObjectFactory_deleteTypeObject(self, t);
        return nullptr;
    }
    return t;
}

extern "C" uint8_t ORXCdrTypeObjectFactory_deleteTypeObject(ORXCdrTypeObjectFactory *self,
                                                            ORXCdrTypeObject *typeObject) noexcept
{
    if (typeObject == nullptr) {
        return 1;
    }
    ORXCdrTypeObjectImplHeader *header = headerOf(typeObject);
    switch (header->allocationKind) {
    case ORX_CDR_TYPE_OBJECT_ALLOCATION_FROM_TYPECODE:
        ORXCdrTypeObject_finalize(typeObject);
        ORXOsapiHeap_freeStructure(header);
        break;
    case ORX_CDR_TYPE_OBJECT_ALLOCATION_POOL_BUFFER:
        VRAKFastBufferPool_returnBuffer(self->deserializationPool, header);
        break;
    default: ORXOsapiHeap_freeBufferAligned(header); break;
    }
    return 1;
}

extern "C" int32_t ORXCdrTypeObjectFactory_getTypeObjectDeserializedSize(ORXCdrTypeObjectFactory *,
                                                                         const ORXCdrTypeObject *typeObject) noexcept
{
    return headerOf(typeObject)->deserializedSize;
}

extern "C" ORXCdrTypeObject *
ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(ORXCdrTypeObjectFactory *self, uint8_t key[16],
                                                           const ORXCdrTypeCode *typeCode) noexcept
{
    static const char *const METHOD = "ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode";
    if (self->maxSerializedLength == 0) {
        ORXCdrTypeObject_logFree(ORX_LOG_BIT_WARNING, METHOD,
                                 "%s: TypeObject cannot be serialized. Increase "
                                 "participant.resource_limits.type_object_max_serialized_length (%d)\n",
                                 METHOD, self->maxSerializedLength);
        return nullptr;
    }
    if (self->maxDeserializedSize == 0) {
        ORXCdrTypeObject_logFree(ORX_LOG_BIT_WARNING, METHOD,
                                 "%s: TypeObject cannot be deserialized. Increase "
                                 "participant.resource_limits.type_object_max_deserialized_length (%d)\n",
                                 METHOD, self->maxDeserializedSize);
        return nullptr;
    }
    ORXCdrTypeObject *heapForm = ORXCdrTypeObjectFactory_createTypeObjectFromTypeCode(self, typeCode);
    if (heapForm == nullptr) {
        ORXCdrTypeObject_logWarning(METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject from TypeCode");
        return nullptr;
    }
    ORXCdrTypeObject *result = nullptr;
    char *buffer = nullptr;
    const uint64_t lib = ORXCdrTypeObjectTypeLibraryPlugin_getSerializedSampleSize(
        nullptr, 0, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, 0, heapForm->library);
    const uint64_t rootRoom = ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(heapForm->the_type.kind) ? 19 : 31;
    const uint64_t n = ((((lib + 15) & ~3ull) + rootRoom) & ~3ull) + 4;
    if (n >= 0x7FFFFFFFull) {
        ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                                     "%s value (%llu) exceeds max. representable %s.\n", "serializationBufferSize",
                                     (unsigned long long)n, "INT32");
    } else if ((buffer = static_cast<char *>(ORXCdrTypeObjectFactory_getSerializationBuffer(self, (uint32_t)n))) ==
               nullptr) {
        ORXCdrTypeObject_logFree(ORX_LOG_BIT_WARNING, METHOD,
                                 "%s: TypeObject cannot be serialized. Increase "
                                 "participant.resource_limits.type_object_max_serialized_length (%d)\n",
                                 METHOD, self->maxSerializedLength);
    } else {
        ORXCdrStream stream;
        ORXXCdrStream_initWithBuffer(&stream, buffer, (uint32_t)n);
        stream.endianness = ORX_CDR_LITTLE_ENDIAN;
        stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
        if (!ORXCdrTypeObjectPlugin_serialize(nullptr, heapForm, &stream, 0, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, 1,
                                              nullptr)) {
            ORXCdrTypeObject_logFree(ORX_LOG_BIT_WARNING, METHOD,
                                     "%s: TypeObject cannot be serialized. Increase "
                                     "participant.resource_limits.type_object_max_serialized_length (%d)\n",
                                     METHOD, self->maxSerializedLength);
        } else {
            stream.length = (uint32_t)(stream.cursor - stream.bufferStart);
            stream.cursor = stream.bufferStart;
            result = ORXCdrTypeObjectFactory_deserializeTypeObject(self, key, &stream);
            if (result == nullptr) {
                ORXCdrTypeObject_logWarning(METHOD, ORX_LOG_ANY_FAILURE_s, "deserialize TypeObject");
            }
        }
    }
    ORXCdrTypeObjectFactory_deleteTypeObject(self, heapForm);
    if (buffer != nullptr) {
        ORXCdrTypeObjectFactory_returnSerializationBuffer(self, buffer, (uint32_t)n);
    }
    return result;
}

extern "C" uint8_t ORXCdrTypeObject_serialize(void *endpointData, const ORXCdrTypeObject *self, ORXCdrStream *stream,
                                              uint8_t serializeEncapsulation, uint16_t encapsulationId,
                                              uint8_t serializeSample, void *options) noexcept
{
    return ORXCdrTypeObjectPlugin_serialize(endpointData, self, stream, serializeEncapsulation, encapsulationId,
                                            serializeSample, options);
}

extern "C" uint32_t ORXCdrTypeObject_getSerializedSampleSize(void *endpointData, uint8_t includeEncapsulation,
                                                             uint16_t encapsulationId, uint32_t currentAlignment,
                                                             const ORXCdrTypeObject *self) noexcept
{
    return ORXCdrTypeObjectPlugin_getSerializedSampleSize(endpointData, includeEncapsulation, encapsulationId,
                                                          currentAlignment, self);
}
