/* Parameter value serializers: compressed first-generation TypeObjects and
 * the XTypes TypeInformation. */
#include "disc/builtin/TypeParameters.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/Log.h"
#include "osapi/compression/Compression.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeObject/TypeObject.h"

using namespace zeph::disc::detail;

namespace {

// Converts TypeObjects to and from their compressed parameter form, and reads type information
// into records taken from a pool. When writing, the TypeObject is serialized into a buffer
// borrowed from the factory and then compressed into the parameter stream behind three words:
// class id, uncompressed size and compressed length. Reading checks those words before it borrows
// a buffer, uncompresses into it and deserializes from a work stream laid over it. Both directions
// give the buffer back whether or not the conversion worked, and report failure to the caller as 0
// or null.
const struct ORXOsapiCompressionPlugin *pluginFor(int32_t classId, const char *method)
{
    const struct ORXOsapiCompressionPlugin *plugin = nullptr;
    // The default zlib class takes its plugin directly; every other id has to be found by the
    // lookup.
    if (classId == DISC_BUILTIN_COMPRESSION_CLASS_ZLIB_DEFAULT) {
        plugin = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
    } else if (!ORXOsapiCompression_getCompressionPlugin(classId, &plugin)) {
        // A failed lookup is forced to null so that it ends in the one test below, whatever it
        // left in the pointer.
        plugin = nullptr;
    }
    if (plugin == nullptr) {
        // The failure is logged here, so callers just return when they get null.
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "invalid compression plugin ID: %d",
                               (int)classId);
    }
    return plugin;
}

/* A stream over a work buffer with the parameter stream's order and settings. */
void initWorkStream(struct ORXCdrStream *work, const struct ORXCdrStream *from, char *buffer, uint32_t length)
{
    // Fields not assigned below stay zero, so a stream field that the inner data depends on must
    // be copied here explicitly.
    memset(work, 0, sizeof(*work));
    work->bufferStart = buffer;
    // Alignment counts from the start of the buffer, not from the value's place in the parameter
    // stream. Writer and reader both set up their stream here, so they agree on the padding.
    work->alignmentOrigin = buffer;
    work->cursor = buffer;
    work->length = length;
    work->needByteSwap = from->needByteSwap;
    work->endianness = from->endianness;
    work->nativeEndianness = from->nativeEndianness;
    work->encapsulationId = from->encapsulationId;
    work->encapsulationOptions = from->encapsulationOptions;
    work->zeroOnAlign = from->zeroOnAlign;
}

/* Writes the header words and the compressed bytes of the U serialized bytes. */
bool writeCompressed(struct ORXCdrStream *stream, const struct ORXOsapiCompressionPlugin *plugin, int32_t classId,
                     const char *serialized, uint32_t size, const char *method)
{
    if (!write32(stream, (uint32_t)classId)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "classId");
        return false;
    }
    if (!write32(stream, size)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "serializedSize");
        return false;
    }
    // Aligns and checks room for the length word now, because its value is known only after
    // compression.
    if (!alignFits(stream, 4, 4)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "compressedSerializedTypeObject.length");
        return false;
    }
    char *lengthPlace = stream->cursor;
    stream->cursor += 4;
    const int64_t room = remaining(stream);
    // The plugin takes its capacity as a signed 32-bit count, so larger room is capped at
    // INT32_MAX.
    int32_t produced = room > INT32_MAX ? INT32_MAX : (int32_t)room;
    // produced goes in as the room available and comes out as the bytes written; a result that is
    // negative or larger than the room counts as failure.
    if (plugin->compress(plugin, stream->cursor, &produced, serialized, size,
                         DISC_BUILTIN_TYPE_OBJECT_COMPRESSION_LEVEL) != 0 ||
        produced < 0 || (int64_t)produced > room) {
        DISCBuiltin_logError(method, ORX_OSAPI_COMPRESSION_FAILURE_s, "typeObject");
        return false;
    }
    char *end = stream->cursor + produced;
    // Steps back to fill in the reserved length, then jumps past the data. With the length word at
    // offset 8 and 100 compressed bytes, the data runs from 12 and the cursor ends at 112. The
    // write needs no check, as its 4 bytes were reserved above.
    stream->cursor = lengthPlace;
    write32(stream, (uint32_t)produced);
    stream->cursor = end;
    return true;
}

/* The three header words, checked. */
struct LbHeader {
    const struct ORXOsapiCompressionPlugin *plugin;
    uint32_t uncompressed;
    uint32_t compressed;
};

// Reads the words in the order writeCompressed wrote them. The two sizes in h are set only when it
// returns true, and the cursor then stands on the first compressed byte.
bool readHeader(struct ORXCdrStream *stream, const struct ORXCdrTypeObjectFactory *factory, LbHeader *h,
                const char *method)
{
    uint32_t classId = 0;
    uint32_t u = 0;
    uint32_t k = 0;
    if (!read32(stream, &classId)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "classId");
        return false;
    }
    h->plugin = pluginFor((int32_t)classId, method);
    if (h->plugin == nullptr) {
        return false;
    }
    if (!read32(stream, &u)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "uncompressedSize");
        return false;
    }
    // Sizes are later handled as int32_t, so a word with the top bit set, such as 0x80000000,
    // would turn negative and is refused.
    if ((int32_t)u < 0) {
        DISCBuiltin_logError(method, ORX_LOG_ANY_FAILURE_s, "uncompressedSize exceeds max. integer value");
        return false;
    }
    // Any negative setting selects the default maximum here, whereas on the writing side -1
    // switches the limit off.
    const int64_t limit = factory->maxDeserializedSize < 0 ? (int64_t)ORX_CDR_TYPE_OBJECT_DESERIALIZED_SIZE_MAX_DEFAULT
                                                           : (int64_t)factory->maxDeserializedSize;
    // The size comes from the received data, so it is held to the limit before a buffer of that
    // size is requested.
    if ((int64_t)u > limit) {
        DISCBuiltin_logWarning(method, ORX_LOG_ANY_FAILURE_s,
                               "TypeObject uncompressed size exceeds DDS_DomainParticipantResourceLimitsQosPolicy's "
                               "type_object_max_deserialized_length");
        return false;
    }
    if (!read32(stream, &k)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "compressedSerializedTypeObject.length");
        return false;
    }
    if ((int32_t)k < 0) {
        DISCBuiltin_logError(method, ORX_LOG_ANY_FAILURE_s,
                             "compressedSerializedTypeObject.length exceeds max. integer value");
        return false;
    }
    // The compressed length must lie within what is left of the stream, because the plugin is
    // later told to read that many bytes from the cursor.
    if (!fits(stream, k)) {
        DISCBuiltin_logWarning(method, ORX_LOG_ANY_s,
                               "received inconsistent TypeObjectLb's compressedSerializedTypeObject.length");
        return false;
    }
    h->uncompressed = u;
    h->compressed = k;
    return true;
}

} // namespace

int32_t DISCBuiltin_serializeTypeObjectLb(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                          uint16_t encapsulationId, int32_t, void *endpointPluginQos) ORX_NOEXCEPT
{
    const struct ORXCdrTypeObject *typeObject = (const struct ORXCdrTypeObject *)value;
    const struct DISCTypeObjectLbSettings *settings = (const struct DISCTypeObjectLbSettings *)endpointPluginQos;
    // A missing value, settings or factory yields 0 without a log entry.
    if (typeObject == nullptr || settings == nullptr || settings->factory == nullptr) {
        return 0;
    }
    // This is only an upper bound used for the limit checks and the buffer; the size written to
    // the header is measured after serialization.
    const uint32_t size = ORXCdrTypeObject_getSerializedSampleSize(nullptr, 0, encapsulationId, 0, typeObject);
    if (size > (uint32_t)INT32_MAX) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serializedSize exceeds max. integer value");
        return 0;
    }
    // A size equal to the limit passes: with a maximum of 3000, 3000 is accepted and 3001 refused.
    if (settings->factory->maxSerializedLength != -1 &&
        (int64_t)size > (int64_t)settings->factory->maxSerializedLength) {
        DISCBuiltin_logWarning(__func__, ORX_LOG_ANY_FAILURE_s,
                               "TypeObject serializedSize exceeds DDS_DomainParticipantResourceLimitsQosPolicy's "
                               "type_object_max_serialized_length");
        return 0;
    }
    // Resolved before the buffer is borrowed, so an unknown class can return without anything to
    // give back.
    const struct ORXOsapiCompressionPlugin *plugin = pluginFor(settings->compressionClassId, __func__);
    if (plugin == nullptr) {
        return 0;
    }
    char *buffer = (char *)ORXCdrTypeObjectFactory_getSerializationBuffer(settings->factory, size);
    if (buffer == nullptr) {
        DISCBuiltin_logError(__func__, ORX_LOG_GET_FAILURE_s, "serializedBuffer");
        return 0;
    }
    struct ORXCdrStream work;
    initWorkStream(&work, stream, buffer, size);
    /* The size function gives room enough; U is what the serialization
     * actually produces. */
    bool ok = ORXCdrTypeObject_serialize(nullptr, typeObject, &work, 0, encapsulationId, 1, nullptr) &&
              work.cursor >= work.bufferStart && (uint32_t)(work.cursor - work.bufferStart) <= size;
    if (!ok) {
        DISCBuiltin_logError(__func__, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "typeObject");
    } else {
        // Passes the bytes actually written rather than size, since the reader demands that
        // uncompressing yields exactly the announced number.
        ok = writeCompressed(stream, plugin, settings->compressionClassId, buffer,
                             (uint32_t)(work.cursor - work.bufferStart), __func__);
    }
    // Reached after success and failure alike; an early return added above this point would have
    // to return the buffer itself.
    ORXCdrTypeObjectFactory_returnSerializationBuffer(settings->factory, buffer, size);
    return ok ? 1 : 0;
}

struct ORXCdrTypeObject *DISCBuiltin_deserializeTypeObjectLb(void *, struct ORXCdrStream *stream,
                                                             struct ORXCdrTypeObjectFactory *factory,
                                                             uint8_t key[16]) ORX_NOEXCEPT
{
    LbHeader h;
    if (factory == nullptr || !readHeader(stream, factory, &h, __func__)) {
        return nullptr;
    }
    char *buffer = (char *)ORXCdrTypeObjectFactory_getDeserializationBuffer(factory, h.uncompressed);
    if (buffer == nullptr) {
        DISCBuiltin_logError(__func__, ORX_LOG_GET_FAILURE_s, "uncompressedBuffer");
        return nullptr;
    }
    struct ORXCdrTypeObject *result = nullptr;
    // Goes in as the buffer's capacity and comes back as the number of bytes uncompressed.
    int32_t produced = (int32_t)h.uncompressed;
    // A shorter result is an error too: if the header announces 1000 bytes and 990 come out, the
    // value is rejected.
    if (h.plugin->uncompress(h.plugin, buffer, &produced, stream->cursor, h.compressed) != 0 ||
        produced != (int32_t)h.uncompressed) {
        DISCBuiltin_logError(__func__, ORX_OSAPI_UNCOMPRESSION_FAILURE_s, "typeObject");
    } else {
        // Skips the compressed bytes in the parameter stream, which the work stream does not
        // advance. It happens before deserializing, so the cursor is past them even if that step
        // fails.
        stream->cursor += h.compressed;
        struct ORXCdrStream work;
        initWorkStream(&work, stream, buffer, h.uncompressed);
        // Stands in for the key when the caller passes null, so the factory still gets 16 bytes to
        // write to.
        uint8_t scratch[16];
        result = ORXCdrTypeObjectFactory_deserializeTypeObject(factory, key != nullptr ? key : scratch, &work);
        if (result == nullptr) {
            DISCBuiltin_logError(__func__, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "typeObject");
        }
    }
    ORXCdrTypeObjectFactory_returnDeserializationBuffer(factory, buffer, h.uncompressed);
    return result;
}

// The returned record occupies a buffer of pool and is given back with
// DISCBuiltin_deleteTypeInformation and that same pool. Every failure after the buffer is taken
// goes through that function too.
struct DDS_XTypes_TypeInformation *
DISCBuiltin_deserializeTypeInformation(struct ORXCdrStream *stream, struct VRAKFastBufferPool *pool,
                                       struct ORXXCdrInterpreterPrograms *programs) ORX_NOEXCEPT
{
    /* A pool whose buffers cannot hold the record is refused like an
     * exhausted one. */
    DDS_XTypes_TypeInformation *info = pool != nullptr && (int64_t)VRAKFastBufferPool_getBufferSize(pool) >=
                                                              (int64_t)sizeof(DDS_XTypes_TypeInformation)
                                           ? (DDS_XTypes_TypeInformation *)VRAKFastBufferPool_getBufferNoMalloc(pool)
                                           : nullptr;
    if (info == nullptr) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "type information");
        return nullptr;
    }
    // Needed for the cleanup path: if initializing minimal fails, complete is never initialized,
    // yet both are finalized, so complete must at least be zeroed.
    memset(info, 0, sizeof(*info));
    const struct TypeAllocationParams params = {1, 0, 1};
    if (!DDS_XTypes_TypeIdentifierWithDependencies_initialize_w_params(&info->minimal, &params) ||
        !DDS_XTypes_TypeIdentifierWithDependencies_initialize_w_params(&info->complete, &params)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "type information");
        DISCBuiltin_deleteTypeInformation(pool, info);
        return nullptr;
    }
    // Chosen from the stream's byte order alone; the stream's own encapsulation id is not
    // consulted.
    const uint16_t encapsulationId = stream->endianness == ORX_CDR_LITTLE_ENDIAN ? ORX_CDR_ENCAPSULATION_ID_PL_CDR2_LE
                                                                                 : ORX_CDR_ENCAPSULATION_ID_PL_CDR2_BE;
    // Missing programs are treated like a failed read, and the record already taken goes back to
    // the pool.
    if (programs == nullptr ||
        !PRESTypePlugin_interpretedDeserializeDiscoveryParameter(info, stream, programs, encapsulationId, 1)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "type information");
        DISCBuiltin_deleteTypeInformation(pool, info);
        return nullptr;
    }
    return info;
}

void DISCBuiltin_deleteTypeInformation(struct VRAKFastBufferPool *pool,
                                       struct DDS_XTypes_TypeInformation *typeInformation) ORX_NOEXCEPT
{
    if (typeInformation == nullptr) {
        return;
    }
    // Both members are finalized while the record is still held; once the buffer is returned, the
    // pool may hand it out again.
    DDS_XTypes_TypeIdentifierWithDependencies_finalize(&typeInformation->minimal);
    DDS_XTypes_TypeIdentifierWithDependencies_finalize(&typeInformation->complete);
    VRAKFastBufferPool_returnBuffer(pool, typeInformation);
}
