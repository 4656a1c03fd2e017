/* ORXXCdr_g_sai_seq: how the serialization interpreter reaches the typed
 * sequences (Sequence.h) that generated records hold. Every instantiation
 * has the same record layout whatever its element type, so one pair of
 * callbacks serves them all; the element's size and initialize entry come
 * from the sequence TypeCode's element TypeCode. */
#include <stddef.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/Sequence.h"

namespace {

/* The layout of every instantiation. */
ORX_XCDR_SEQUENCE_RECORD(AnySequence, uint8_t)

bool isOptionalMember(const ORXCdrTypeCodeMember *m) noexcept
{
    return m != nullptr && (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 &&
           m->labelCount == 0;
}

void setInitialValues(AnySequence *s) noexcept
{
    memset(s, 0, sizeof(*s));
    s->init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
    s->owned = 1;
    s->element_allocation_params.allocate_pointers = 1;
    s->element_allocation_params.allocate_optional_members = 0;
    s->element_allocation_params.allocate_memory = 1;
    s->absolute_maximum = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
    s->element_deallocation_params.delete_pointers = 1;
    s->element_deallocation_params.delete_optional_members = 1;
}

/* Bytes of one element in memory, 0 when not known. */
uint32_t elementSizeOf(const ORXCdrTypeCode *tc) noexcept
{
    for (int hops = 0; tc != nullptr && hops < 16; ++hops) {
        if (tc->sampleAccessInfo != nullptr && tc->sampleAccessInfo->typeSizes[0] != 0) {
            return tc->sampleAccessInfo->typeSizes[0];
        }
        const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(tc);
        switch (kind) {
        case ORX_CDR_TK_ALIAS: tc = tc->contentType; continue;
        case ORX_CDR_TK_STRING:
        case ORX_CDR_TK_WSTRING: return (uint32_t)sizeof(void *);
        case ORX_CDR_TK_ENUM: return 4u;
        default:
            return kind < ORX_CDR_TK_COUNT && ORXXCdr_TCKind_g_primitiveSizes[kind] > 0
                       ? (uint32_t)ORXXCdr_TCKind_g_primitiveSizes[kind]
                       : 0u;
        }
    }
    return 0;
}

/* The sequence record of a member: in place, or behind an optional
 * member's pointer (null when absent). */
AnySequence *sequenceAt(void *sample, uint32_t offset, const ORXCdrTypeCodeMember *member) noexcept
{
    char *at = static_cast<char *>(sample) + offset;
    if (!isOptionalMember(member)) {
        return reinterpret_cast<AnySequence *>(at);
    }
    AnySequence *seq;
    memcpy(&seq, at, sizeof(seq));
    return seq;
}

void getSequenceBuffer(void *resultOut, void *sample, uint32_t *length, uint32_t offset, uint32_t /*index*/,
                       const ORXCdrTypeCode * /*typeCode*/, const ORXCdrTypeCodeMember *member,
                       uint8_t /*allocateIfNull*/, void * /*userContext*/) noexcept
{
    ORXXCdrSequenceBufferResult *result = static_cast<ORXXCdrSequenceBufferResult *>(resultOut);
    memset(result, 0, sizeof(*result));
    if (length != nullptr) *length = 0;
    const AnySequence *seq = sequenceAt(sample, offset, member);
    if (seq == nullptr) {
        result->isNull = 1;
        return;
    }
    if (seq->init_magic != ORX_XCDR_SEQUENCE_MAGIC_NUMBER) {
        return; /* an uninitialised record is an empty sequence */
    }
    if (length != nullptr) *length = seq->length;
    if (seq->discontiguous_buffer != nullptr) {
        result->elementsArePointers = 1;
        result->data.buffer = seq->discontiguous_buffer;
    } else {
        result->data.buffer = seq->contiguous_buffer;
    }
}

/* Grows an owned buffer to exactly `length` elements: the elements held are
 * moved, the new ones initialized. */
bool grow(AnySequence *seq, uint32_t length, const ORXCdrTypeCode *elementType) noexcept
{
    const uint32_t size = elementSizeOf(elementType);
    size_t bytes = 0;
    if (size == 0 || !seq->owned || __builtin_mul_overflow((size_t)length, (size_t)size, &bytes) ||
        bytes > 0x7FFFFFFFu) {
        return false;
    }
    uint8_t *buffer = nullptr;
    if (!ORXOsapiHeap_allocateArrayFunc((void **)&buffer, length, size, "ORXXCdrSequenceElement")) {
        return false;
    }
    memset(buffer, 0, bytes);
    if (seq->contiguous_buffer != nullptr && seq->maximum != 0) {
        memcpy(buffer, seq->contiguous_buffer, (size_t)seq->maximum * size);
    }
    const ORXXCdrTypePluginInfo *info = elementType != nullptr ? elementType->typePluginInfo : nullptr;
    if (info != nullptr && info->initializeEx != nullptr) {
        for (uint32_t i = seq->maximum; i < length; ++i) {
            if (!info->initializeEx(buffer + (size_t)i * size, seq->element_allocation_params.allocate_pointers,
                                    seq->element_allocation_params.allocate_memory)) {
                /* What the failed and earlier new elements hold is released
                 * with them. */
                for (uint32_t k = seq->maximum; k <= i; ++k) {
                    if (info->finalizeWithReturn != nullptr) info->finalizeWithReturn(buffer + (size_t)k * size);
                }
                ORXOsapiHeap_freeArray(buffer);
                return false;
            }
        }
    }
    if (seq->contiguous_buffer != nullptr) {
        ORXOsapiHeap_freeArray(seq->contiguous_buffer);
    }
    seq->contiguous_buffer = buffer;
    seq->maximum = length;
    return true;
}

void setSequenceLength(void *resultOut, uint8_t *failed, void *sample, uint32_t length, uint32_t offset,
                       const ORXCdrTypeCode *typeCode, const ORXCdrTypeCodeMember *member, uint8_t allocateIfNull,
                       uint8_t /*exactLength*/, uint8_t /*initializeElements*/, void * /*userContext*/) noexcept
{
    ORXXCdrSequenceBufferResult *result = static_cast<ORXXCdrSequenceBufferResult *>(resultOut);
    memset(result, 0, sizeof(*result));
    *failed = 1;
    AnySequence *seq = sequenceAt(sample, offset, member);
    if (seq == nullptr) {
        if (!allocateIfNull) return;
        void *block = nullptr;
        if (!ORXOsapiHeap_reallocateMemoryInternal(&block, sizeof(AnySequence), ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                                   ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",
                                                   ORX_OSAPI_ALLOC_KIND_STRUCTURE, "struct ORXXCdrSequence")) {
            return;
        }
        seq = static_cast<AnySequence *>(block);
        setInitialValues(seq);
        memcpy(static_cast<char *>(sample) + offset, &seq, sizeof(seq));
    } else if (seq->init_magic != ORX_XCDR_SEQUENCE_MAGIC_NUMBER) {
        setInitialValues(seq);
    }
    if (length > seq->absolute_maximum) return;
    if (length > seq->maximum) {
        if (seq->discontiguous_buffer != nullptr || !grow(seq, length, typeCode->contentType)) return;
    }
    seq->length = length;
    *failed = 0;
    if (seq->discontiguous_buffer != nullptr) {
        result->elementsArePointers = 1;
        result->data.buffer = seq->discontiguous_buffer;
    } else {
        result->data.buffer = seq->contiguous_buffer;
    }
}

} // namespace

extern "C" {

ORXXCdrSampleAccessInfo ORXXCdr_g_sai_seq = {
    ORX_XCDR_BINDING_KIND_GENERATED,
    {(uint32_t)sizeof(AnySequence), (uint32_t)sizeof(AnySequence), (uint32_t)sizeof(AnySequence),
     (uint32_t)sizeof(AnySequence)},
    0,
    getSequenceBuffer,
    setSequenceLength,
    nullptr,
    nullptr,
    nullptr,
    0};

} // extern "C"
