/* Fuzz target: a TypeObject received from a peer. Byte 0 chooses the byte
 * order (bit 0 set: little-endian) and, in its other bits, the settings of
 * the type checks; the rest is the serialized body. What the factory accepts
 * must write back within the size it promised, read back to the same bytes,
 * and duplicate to the same bytes; the assignability, equality and
 * conversion walks over it (whose ids may form cycles) must end. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "xcdr/typeCode/TypeCode.h"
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

/* Every pair among the first type elements of the library, both ways. */
void checkTypes(const ORXCdrTypeObject *t, uint8_t settings)
{
    ORXCdrTypeObjectAssignabilityProperty p;
    memset(&p, 0, sizeof(p));
    p.ignore_member_names = (settings >> 1) & 1;
    p.prevent_type_widening = (settings >> 2) & 1;
    p.appendable_is_delimited = (settings >> 3) & 1;
    p.zero_bound_is_unbounded = (settings >> 4) & 1;
    p.octet_kinds_equivalent = (settings >> 5) & 1;
    p.exact_bounds = (settings >> 6) & 1;
    std::vector<ORXCdrTypeObjectTypeId> ids = {t->the_type};
    const ORXCdrTypeObjectTypeLibraryElementSeq &seq = t->library->element;
    for (uint32_t i = 0; i < seq.length && ids.size() < 6; ++i) {
        ORXCdrTypeObjectType *head = ORXCdrTypeObjectTypeLibraryElement_getType(&seq.contiguous_buffer[i]);
        if (head != nullptr) {
            ids.push_back(head->property.type_id);
        }
    }
    for (const auto &a : ids) {
        for (const auto &b : ids) {
            ORXCdrTypeObjectTypeLibraryElement_is_assignable_by_type_id(t, &a, t, &b, settings >> 7, &p);
        }
    }
    const ORXCdrTypeObjectEqualsProperty e = {p.octet_kinds_equivalent, 1};
    ORXCdrTypeObject_equals_w_property(t, t, &e);
    ORXCdrTypeCode *tc = nullptr;
    if (ORXCdrTypeObject_convertToTypeCode(t, &tc, nullptr)) {
        ORXXCdrTypeCode_destroyTypeCode(tc);
    }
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
    checkTypes(t, data[0]);
    ORXCdrTypeObjectFactory_deleteTypeObject(g_factory, copy);
    ORXCdrTypeObjectFactory_deleteTypeObject(g_factory, again);
    ORXCdrTypeObjectFactory_deleteTypeObject(g_factory, t);
    return 0;
}
