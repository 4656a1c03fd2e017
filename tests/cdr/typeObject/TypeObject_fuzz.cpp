/* Fuzz target: a TypeObject received from a peer. Byte 0 chooses the byte
 * order (bit 0 set: little-endian); the rest is the serialized body. What
 * the factory accepts must write back within the size it promised, read
 * back to the same bytes, and duplicate to the same bytes. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "log/common/Log.h"
#include "support/Fuzz.h"
#include "xcdr/stream/Stream.h"

namespace {

ORXCdrTypeObjectFactory *g_factory = nullptr;

void streamOver(ORXCdrStream *s, void *bytes, size_t n, bool littleEndian)
{
    ORXXCdrStream_initWithBuffer(s, static_cast<char *>(bytes), (uint32_t)n);
    s->endianness = littleEndian ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s->needByteSwap = ORXCdrStream_needByteSwapFor(s->endianness, s->nativeEndianness);
}

std::vector<uint8_t> write(const ORXCdrTypeObject *t, bool littleEndian)
{
    const uint32_t size = ORXCdrTypeObjectPlugin_getSerializedSampleSize(nullptr, 0, 0, 0, t);
    std::vector<uint8_t> out(size);
    ORXCdrStream s;
    streamOver(&s, out.data(), out.size(), littleEndian);
    /* The buffer is exactly the promised size: writing past it fails. */
    if (!ORXCdrTypeObjectPlugin_serialize(nullptr, t, &s, 0, 0, 1, nullptr)) {
        std::abort();
    }
    out.resize((size_t)(s.cursor - s.bufferStart));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    /* The target expects refusals; keep the log quiet. */
    ORXCdrLog_g_instrumentationMask = 0;
    g_factory = ORXCdrTypeObjectFactory_new(-1, -1, 4096, 4096, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_factory == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    if (size < 1) {
        return 0;
    }
    const bool little = (data[0] & 1) != 0;
    std::vector<uint8_t> body(data + 1, data + size);
    ORXCdrStream s;
    streamOver(&s, body.data(), body.size(), little);
    uint8_t key[16];
    ORXCdrTypeObject *t = ORXCdrTypeObjectFactory_deserializeTypeObject(g_factory, key, &s);
    if (t == nullptr) {
        return 0;
    }
    const std::vector<uint8_t> first = write(t, little);
    streamOver(&s, const_cast<uint8_t *>(first.data()), first.size(), little);
    ORXCdrTypeObject *again = ORXCdrTypeObjectFactory_deserializeTypeObject(g_factory, nullptr, &s);
    if (again == nullptr || write(again, little) != first) {
        std::abort();
    }
    ORXCdrTypeObject *copy = ORXCdrTypeObjectFactory_duplicateTypeObject(g_factory, t, 0);
    if (copy == nullptr || write(copy, little) != first) {
        std::abort();
    }
    ORXCdrTypeObjectFactory_deleteTypeObject(g_factory, copy);
    ORXCdrTypeObjectFactory_deleteTypeObject(g_factory, again);
    ORXCdrTypeObjectFactory_deleteTypeObject(g_factory, t);
    return 0;
}
