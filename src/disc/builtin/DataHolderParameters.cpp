/* Parameter value serializer: the DDS-Security data holder.
 *
 * Reading walks the value twice with one walker (Walk): a size pass that
 * checks every count, length and string against the parameter and adds up
 * the buffer the value needs, and a fill pass that places every element,
 * text and octet run in that buffer and copies it there. The size pass
 * decides whether the value is accepted; the fill pass only repeats what it
 * checked, with its placements checked against the buffer once more. The
 * data holder owns the buffer from the fill pass on, until
 * DISCBuiltin_deleteDataHolder. No lock: the caller's thread owns the data
 * holder; the pool locks itself. */
#include "disc/builtin/DataHolderParameters.h"

#include <string.h>

#include "cdr/stream/CdrArray.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::disc::detail;

namespace {

/* Wire bytes an entry needs at least: two words (a property's two empty
 * strings, or a binary property's empty name and its value length). */
constexpr uint64_t kHolderEntryWireMin = 8;
constexpr uint64_t kHolderSizeMax = (uint64_t)INT32_MAX;

template <class SEQ>
void emptySequence(SEQ *sequence)
{
    memset(sequence, 0, sizeof(*sequence));
    sequence->init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
    sequence->owned = 1;
    sequence->absolute_maximum = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
}

/* A sequence over count elements of the buffer, which it does not own. */
template <class SEQ, class T>
void loanSequence(SEQ *sequence, T *elements, uint32_t count)
{
    emptySequence(sequence);
    sequence->contiguous_buffer = count > 0 ? elements : nullptr;
    sequence->maximum = count;
    sequence->owned = 0;
}

/* ---- Writing ---------------------------------------------------------------------- */

bool writeOctets(struct ORXCdrStream *stream, const DISCBuiltinOctetSeq *value, const char *method)
{
    if (value->length > value->maximum) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)value->length, (int)value->maximum);
        return false;
    }
    if (!write32(stream, value->length) || !fits(stream, value->length)) {
        return false;
    }
    if (value->length > 0) {
        if (value->contiguous_buffer == nullptr) {
            return false;
        }
        memcpy(stream->cursor, value->contiguous_buffer, value->length);
        stream->cursor += value->length;
    }
    return true;
}

uint64_t pad4(uint64_t at) { return (4 - (at & 3)) & 3; }

uint64_t stringSize(uint64_t at, const char *text) { return pad4(at) + 4 + (text != nullptr ? strlen(text) : 0) + 1; }

uint32_t clampSize(uint64_t size) { return size > UINT32_MAX ? UINT32_MAX : (uint32_t)size; }

/* ---- Reading: the walker of both passes ------------------------------------------------ */

/* One pass over the value. In the size pass buffer is null and `at` only
 * counts; in the fill pass every reservation must end inside the buffer. */
struct Walk {
    struct ORXCdrStream in; /* a view of the parameter stream */
    char *buffer;           /* null in the size pass */
    uint64_t capacity;      /* bytes of buffer */
    uint64_t at;            /* bytes reserved so far */
    const char *method;
};

bool sizing(const Walk *w) { return w->buffer == nullptr; }

void failStep(const Walk *w, const char *skipText, const char *readText)
{
    DISCBuiltin_logError(w->method, ORX_LOG_ANY_FAILURE_s, sizing(w) ? skipText : readText);
}

/* Reserves n bytes at `at` (aligned to `alignment` first); the place, or
 * null in the size pass or when it would end beyond the buffer. */
char *reserve(Walk *w, uint64_t n, uint64_t alignment, bool *overflow)
{
    w->at = (w->at + alignment - 1) & ~(alignment - 1);
    char *place = nullptr;
    if (!sizing(w)) {
        if (w->at > w->capacity || n > w->capacity - w->at) {
            *overflow = true;
            return nullptr;
        }
        place = w->buffer + w->at;
    }
    w->at += n;
    return place;
}

/* A string of the value, placed (fill pass) into *dest. */
bool walkText(Walk *w, char **dest)
{
    const char *text = nullptr;
    uint32_t n = 0;
    if (!viewString(&w->in, DISC_BUILTIN_DATA_HOLDER_STRING_BOUND, false, &text, &n)) {
        return false;
    }
    bool overflow = false;
    char *place = reserve(w, n, 1, &overflow);
    if (overflow) {
        return false;
    }
    if (place != nullptr) {
        memcpy(place, text, n);
        *dest = place;
    }
    return true;
}

/* A count of entries that each need at least kHolderEntryWireMin bytes. */
bool walkCount(Walk *w, uint32_t *count)
{
    return read32(&w->in, count) && (uint64_t)*count * kHolderEntryWireMin <= (uint64_t)remaining(&w->in);
}

bool walkProperties(Walk *w, DISCBuiltinPropertySeq *out)
{
    uint32_t count = 0;
    if (!walkCount(w, &count)) {
        failStep(w, "get number of properties", "look at properties length");
        return false;
    }
    bool overflow = false;
    char *elements = reserve(w, (uint64_t)count * sizeof(struct DISCBuiltinProperty), 8, &overflow);
    if (overflow) {
        failStep(w, "initialize properties buffer pointers", "initialize properties buffer pointers");
        return false;
    }
    struct DISCBuiltinProperty *items = (struct DISCBuiltinProperty *)(void *)elements;
    if (items != nullptr) {
        memset(items, 0, (size_t)count * sizeof(*items));
        loanSequence(out, items, count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        struct DISCBuiltinProperty scratch;
        struct DISCBuiltinProperty *p = items != nullptr ? &items[i] : &scratch;
        if (!walkText(w, &p->name)) {
            failStep(w, "skip property name", "deserialize name");
            return false;
        }
        if (!walkText(w, &p->value)) {
            failStep(w, "skip property value", "deserialize value");
            return false;
        }
        p->propagate = 1;
        if (items != nullptr) {
            out->length = i + 1;
        }
    }
    return true;
}

bool walkBinaryValue(Walk *w, DISCBuiltinOctetSeq *value)
{
    uint32_t length = 0;
    if (!read32(&w->in, &length) || !fits(&w->in, length)) {
        return false;
    }
    bool overflow = false;
    char *place = reserve(w, length, 1, &overflow);
    if (overflow) {
        return false;
    }
    if (place != nullptr) {
        if (length > 0) {
            memcpy(place, w->in.cursor, length);
        }
        loanSequence(value, (uint8_t *)place, length);
        value->length = length;
    }
    w->in.cursor += length;
    return true;
}

bool walkBinaryProperties(Walk *w, DISCBuiltinBinaryPropertySeq *out)
{
    uint32_t count = 0;
    if (!walkCount(w, &count)) {
        failStep(w, "get number of binary_properties", "look at binary_properties length");
        return false;
    }
    bool overflow = false;
    char *elements = reserve(w, (uint64_t)count * sizeof(struct DISCBuiltinBinaryProperty), 8, &overflow);
    if (overflow) {
        failStep(w, "initialize binary_properties buffer pointers", "initialize binary_properties buffer pointers");
        return false;
    }
    struct DISCBuiltinBinaryProperty *items = (struct DISCBuiltinBinaryProperty *)(void *)elements;
    if (items != nullptr) {
        memset(items, 0, (size_t)count * sizeof(*items));
        loanSequence(out, items, count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        struct DISCBuiltinBinaryProperty scratch;
        struct DISCBuiltinBinaryProperty *p = items != nullptr ? &items[i] : &scratch;
        if (!walkText(w, &p->name)) {
            failStep(w, "skip binary_property name", "deserialize name");
            return false;
        }
        if (!walkBinaryValue(w, &p->value)) {
            failStep(w, "skip binary_property value", "deserialize value");
            return false;
        }
        p->propagate = 1;
        if (items != nullptr) {
            out->length = i + 1;
        }
    }
    return true;
}

/* The whole value: the allocation-kind word and the class id, then the two
 * sequences. In the fill pass holder->classId is set once the class id is
 * placed, so the buffer can be found from then on. */
bool walkHolder(Walk *w, struct DISCBuiltinDataHolder *holder)
{
    bool overflow = false;
    reserve(w, 4, 4, &overflow);
    char *classId = nullptr;
    if (overflow || !walkText(w, &classId)) {
        failStep(w, "skip class_id", "deserialize class_id");
        return false;
    }
    if (!sizing(w)) {
        holder->classId = classId;
    }
    return walkProperties(w, &holder->properties) && walkBinaryProperties(w, &holder->binaryProperties);
}

/* A pool buffer when the pool's buffers hold size, else a heap buffer
 * aligned to 8; the allocation kind is written into its first word. */
char *createHolderBuffer(struct VRAKFastBufferPool *pool, uint32_t size, const char *method)
{
    char *buffer = nullptr;
    uint32_t kind = DISC_BUILTIN_DATA_HOLDER_ALLOC_POOL;
    if (pool != nullptr && (int64_t)VRAKFastBufferPool_getBufferSize(pool) >= (int64_t)size) {
        buffer = (char *)VRAKFastBufferPool_getBufferNoMalloc(pool);
        if (buffer == nullptr) {
            DISCBuiltin_logError(method, ORX_LOG_CREATION_FAILURE_s, "DataHolder fast buffer");
        }
    } else {
        kind = DISC_BUILTIN_DATA_HOLDER_ALLOC_HEAP;
        if (!ORXOsapiHeap_allocateBufferAligned(&buffer, size, 8)) {
            buffer = nullptr;
            DISCBuiltin_logError(method, ORX_LOG_CREATION_FAILURE_s, "DataHolder dynamic buffer");
        }
    }
    if (buffer == nullptr) {
        DISCBuiltin_logError(method, ORX_LOG_ANY_FAILURE_s, "create DataHolder buffer");
        return nullptr;
    }
    memcpy(buffer, &kind, sizeof(kind));
    return buffer;
}

bool holderIsEmpty(const struct DISCBuiltinDataHolder *holder)
{
    return holder->classId == nullptr && holder->properties.length == 0 && holder->binaryProperties.length == 0;
}

} // namespace

void DISCBuiltinDataHolder_initialize(struct DISCBuiltinDataHolder *holder) ORX_NOEXCEPT
{
    holder->classId = nullptr;
    emptySequence(&holder->properties);
    emptySequence(&holder->binaryProperties);
}

int32_t DISCBuiltin_serializePropertyDdsSequence(struct ORXCdrStream *stream,
                                                 const DISCBuiltinPropertySeq *sequence) ORX_NOEXCEPT
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < sequence->length; ++i) {
        count += sequence->contiguous_buffer[i].propagate ? 1u : 0u;
    }
    if (!write32(stream, count)) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize length");
        return 0;
    }
    for (uint32_t i = 0; i < sequence->length; ++i) {
        const struct DISCBuiltinProperty *p = &sequence->contiguous_buffer[i];
        if (!p->propagate) {
            continue;
        }
        if (p->name == nullptr || p->value == nullptr) {
            return 0;
        }
        if (!ORXCdrStream_serializeString(stream, p->name, DISC_BUILTIN_DATA_HOLDER_STRING_BOUND)) {
            DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize name");
            return 0;
        }
        if (!ORXCdrStream_serializeString(stream, p->value, DISC_BUILTIN_DATA_HOLDER_STRING_BOUND)) {
            DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize value");
            return 0;
        }
    }
    return 1;
}

int32_t DISCBuiltin_serializeBinaryPropertyDdsSequence(struct ORXCdrStream *stream,
                                                       const DISCBuiltinBinaryPropertySeq *sequence) ORX_NOEXCEPT
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < sequence->length; ++i) {
        count += sequence->contiguous_buffer[i].propagate ? 1u : 0u;
    }
    if (!write32(stream, count)) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize length");
        return 0;
    }
    for (uint32_t i = 0; i < sequence->length; ++i) {
        const struct DISCBuiltinBinaryProperty *p = &sequence->contiguous_buffer[i];
        if (!p->propagate) {
            continue;
        }
        if (p->name == nullptr) {
            return 0;
        }
        if (!ORXCdrStream_serializeString(stream, p->name, DISC_BUILTIN_DATA_HOLDER_STRING_BOUND)) {
            DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize name");
            return 0;
        }
        if (!writeOctets(stream, &p->value, __func__)) {
            DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize value");
            return 0;
        }
    }
    return 1;
}

int32_t DISCBuiltin_serializeDataHolder(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t,
                                        int32_t, void *) ORX_NOEXCEPT
{
    const struct DISCBuiltinDataHolder *holder = (const struct DISCBuiltinDataHolder *)value;
    if (holder->classId == nullptr ||
        !ORXCdrStream_serializeString(stream, holder->classId, DISC_BUILTIN_DATA_HOLDER_STRING_BOUND)) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize class_id");
        return 0;
    }
    if (!DISCBuiltin_serializePropertyDdsSequence(stream, &holder->properties)) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize properties");
        return 0;
    }
    if (!DISCBuiltin_serializeBinaryPropertyDdsSequence(stream, &holder->binaryProperties)) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "serialize binary_properties");
        return 0;
    }
    return 1;
}

uint32_t DISCBuiltin_getBinaryPropertySerializedSize(void *, int32_t, uint16_t, uint32_t currentAlignment,
                                                     const void *element) ORX_NOEXCEPT
{
    const struct DISCBuiltinBinaryProperty *p = (const struct DISCBuiltinBinaryProperty *)element;
    if (!p->propagate) {
        return 0;
    }
    uint64_t at = currentAlignment;
    at += stringSize(at, p->name);
    at += pad4(at) + 4 + p->value.length;
    return clampSize(at - currentAlignment);
}

uint32_t DISCBuiltin_getBinaryPropertySeqSerializedSizeI(uint32_t offset,
                                                         const DISCBuiltinBinaryPropertySeq *sequence) ORX_NOEXCEPT
{
    uint64_t at = offset;
    at += pad4(at) + 4;
    for (uint32_t i = 0; i < sequence->length; ++i) {
        at += DISCBuiltin_getBinaryPropertySerializedSize(nullptr, 0, 0, (uint32_t)at, &sequence->contiguous_buffer[i]);
        if (at > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    return clampSize(at - offset);
}

uint32_t DISCBuiltin_getBinaryPropertySeqSerializedSize(const DISCBuiltinBinaryPropertySeq *sequence) ORX_NOEXCEPT
{
    return DISCBuiltin_getBinaryPropertySeqSerializedSizeI(0, sequence);
}

uint32_t DISCBuiltinDataHolder_getSerializedSize(const struct DISCBuiltinDataHolder *holder) ORX_NOEXCEPT
{
    uint64_t at = stringSize(0, holder->classId);
    at += pad4(at) + 4;
    for (uint32_t i = 0; i < holder->properties.length; ++i) {
        const struct DISCBuiltinProperty *p = &holder->properties.contiguous_buffer[i];
        if (p->propagate) {
            at += stringSize(at, p->name);
            at += stringSize(at, p->value);
        }
    }
    if (at > UINT32_MAX) {
        return UINT32_MAX;
    }
    const uint64_t binary = DISCBuiltin_getBinaryPropertySeqSerializedSizeI((uint32_t)at, &holder->binaryProperties);
    return clampSize(at + binary);
}

int32_t DISCBuiltin_getDataHolderDeserializedSize(struct ORXCdrStream *stream, uint32_t *size) ORX_NOEXCEPT
{
    Walk w;
    memset(&w, 0, sizeof(w));
    w.in = *stream;
    w.method = __func__;
    struct DISCBuiltinDataHolder scratch;
    DISCBuiltinDataHolder_initialize(&scratch);
    if (!walkHolder(&w, &scratch)) {
        return 0;
    }
    if (w.at > kHolderSizeMax) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                               "%s value (%llu) exceeds max. representable %s.\n", "deserializedSize",
                               (unsigned long long)w.at, "INT32");
        return 0;
    }
    *size = (uint32_t)w.at;
    return 1;
}

int32_t DISCBuiltin_deleteDataHolder(struct VRAKFastBufferPool *pool, struct DISCBuiltinDataHolder *holder) ORX_NOEXCEPT
{
    if (holder->classId == nullptr) {
        return 1;
    }
    char *buffer = holder->classId - sizeof(uint32_t);
    uint32_t kind = 0;
    memcpy(&kind, buffer, sizeof(kind));
    if (kind == DISC_BUILTIN_DATA_HOLDER_ALLOC_POOL && pool != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool, buffer);
    } else if (kind == DISC_BUILTIN_DATA_HOLDER_ALLOC_HEAP) {
        ORXOsapiHeap_freeBufferAligned(buffer);
    } else {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "unexpected allocationKind");
        return 0;
    }
    DISCBuiltinDataHolder_initialize(holder);
    return 1;
}

int32_t DISCBuiltin_deserializeDataHolder(struct DISCBuiltinDataHolder *holder, struct VRAKFastBufferPool *pool,
                                          struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!holderIsEmpty(holder)) {
        DISCBuiltin_paramWarning(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                 "Found more than one occurrence of this parameter in the sample");
        return 0;
    }
    uint32_t size = 0;
    if (!DISCBuiltin_getDataHolderDeserializedSize(stream, &size)) {
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "get deserialized sample size of DataHolder");
        return 0;
    }
    char *buffer = createHolderBuffer(pool, size, __func__);
    if (buffer == nullptr) {
        return 0;
    }
    DISCBuiltinDataHolder_initialize(holder);
    Walk w;
    memset(&w, 0, sizeof(w));
    w.in = *stream;
    w.buffer = buffer;
    w.capacity = size;
    w.method = __func__;
    if (!walkHolder(&w, holder)) {
        /* Kept only when the value ended inside the parameter's last word
         * after the class id was read: the lengths count the entries read. */
        if (holder->classId != nullptr && remaining(&w.in) < 4) {
            stream->cursor = w.in.cursor;
            return 1;
        }
        DISCBuiltin_logError(__func__, ORX_LOG_ANY_FAILURE_s, "deserialize DataHolder");
        if (holder->classId == nullptr) {
            holder->classId = buffer + sizeof(uint32_t);
        }
        DISCBuiltin_deleteDataHolder(pool, holder);
        return 0;
    }
    stream->cursor = w.in.cursor;
    return 1;
}
